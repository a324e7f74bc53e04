#pragma once
// The oldest TLS version any outside connection of the program accepts, for libcurl transfers and
// for OpenSSL contexts alike, so that no client quietly follows what the system allows instead.

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace zonte {

void require_tls_floor(CURL* handle);
void require_tls_floor(SSL_CTX* context);

}  // namespace zonte
