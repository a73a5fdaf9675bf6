// The negotiator's fixed table of schemes, in order of preference.
#include "webdav/auth_negotiator.h"
#include "webdav/basic_scheme.h"
#include "webdav/digest_scheme.h"
#include "webdav/passport_scheme.h"

namespace tj::webdav {

AuthNegotiator::AuthNegotiator(std::string user, std::string password) : AuthNegotiator() {
  addScheme("basic", makeBasicFactory(user, password));
  addScheme("digest", makeDigestFactory(user, password));
  addScheme("passport1.4", makePassportFactory(user, password));
}

}  // namespace tj::webdav
