/*
 * Ties a stop token to libcurl's progress callback, so that libcurl itself drops the transfer once
 * a stop is asked for.
 */
#include "platform/core/curl_stop.h"

namespace zonte {

namespace {

int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

void end_transfer_on_stop(CURL* handle, const std::stop_token& stop) {
  if (!stop.stop_possible()) return;
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&stop));
  // Progress is off by default, and then the callback never runs.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace zonte
