/*
 * Adds PEM certificates to the store a curl handle's TLS context already has, through a callback
 * that curl runs when it sets up that context.
 */
#include "platform/core/curl_extra_ca.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace zonte {

namespace {

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())),
                                                &BIO_free);
  if (!bio) return CURLE_SSL_CERTPROBLEM;
  bool any = false;
  // Reads one certificate per pass until none parses; text that yields none fails the connection.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    any = true;
  }
  return any ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

}  // namespace

void trust_extra_ca(CURL* handle, const std::string& pem) {
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
  // Only the address is stored, so pem must outlive the handle's transfers.
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &pem);
}

}  // namespace zonte
