// The negotiator's fixed table of schemes, in order of preference.
#include "webdav/auth_negotiator.h"
#include "webdav/basic_scheme.h"

#if __has_include("webdav/digest_scheme.h")
#include "webdav/digest_scheme.h"
#define TJ_HAS_DIGEST_SCHEME 1
#endif
#if __has_include("webdav/passport_scheme.h")
#include "webdav/passport_scheme.h"
#define TJ_HAS_PASSPORT_SCHEME 1
#endif

namespace tj::webdav {

AuthNegotiator::AuthNegotiator(std::string user, std::string password) : AuthNegotiator() {
  // The default constructor has finished before this runs. user and password are copied here, not
  // moved, because the later factories read them too. A build that finds neither optional header
  // registers basic alone.
  addScheme("basic", makeBasicFactory(user, password));
#ifdef TJ_HAS_DIGEST_SCHEME
  addScheme("digest", makeDigestFactory(user, password));
#endif
#ifdef TJ_HAS_PASSPORT_SCHEME
  addScheme("passport1.4", makePassportFactory(user, password));
#endif
}

}  // namespace tj::webdav
