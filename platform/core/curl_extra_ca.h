#pragma once
// Trusts extra PEM certificates beside the system store for one libcurl transfer. Only tests and
// the test build hand any: they reach stand-ins whose certificates a test authority signed.

#include <curl/curl.h>

#include <string>

namespace zonte {

// `pem` must outlive the transfer. A PEM with no certificate in it fails the transfer's TLS set-up
// rather than quietly trusting nothing extra.
void trust_extra_ca(CURL* handle, const std::string& pem);

}  // namespace zonte
