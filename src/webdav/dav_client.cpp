// Placeholder until the operations land.
#include "webdav/dav_client.h"
