#pragma once
// Lets a stop request end a libcurl transfer that is in progress. libcurl asks the callback at
// least once a second, also while no byte moves, so a transfer fails ("Callback aborted") within
// about a second of the request, however long its own time limits are.

#include <curl/curl.h>

#include <stop_token>

namespace zonte {

// `stop` must outlive the transfer. A token without a stop state never ends it.
void end_transfer_on_stop(CURL* handle, const std::stop_token& stop);

}  // namespace zonte
