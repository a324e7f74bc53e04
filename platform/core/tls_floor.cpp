/*
 * Makes TLS 1.2 the lowest version a connection may negotiate; newer ones stay allowed.
 */
#include "platform/core/tls_floor.h"

namespace zonte {

void require_tls_floor(CURL* handle) { curl_easy_setopt(handle, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2); }

void require_tls_floor(SSL_CTX* context) { SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION); }

}  // namespace zonte
