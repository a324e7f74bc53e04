#include "oauth/pkce.h"

#include "oauth/base64url.h"

#include <openssl/sha.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <span>

namespace zonte::oauth {

PkcePair new_pkce_pair() {
  std::array<unsigned char, 64> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a random source no flow can be made safe; this never happens on a working kernel.
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  PkcePair pair{base64url_encode(std::span(bytes).first(32)),
                base64url_encode(std::span(bytes).subspan(32))};
  bytes.fill(0);
  return pair;
}

std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url_encode(digest);
}

}  // namespace zonte::oauth
