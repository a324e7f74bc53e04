#pragma once
// The capture thread: records the monitor of the default PulseAudio sink, converts every poll
// cycle's sound into one chunk, hands it to the chunk channel without waiting, follows changes
// of the default sink and reopens after read failures. Statuses go out on "meeting:system_status".

#include "capture-core/cancel_token.h"
#include "capture-core/chunk_channel.h"
#include "capture-core/pulse_loopback.h"
#include "platform/core/app.h"

#include <memory>

namespace zonte {

// The thread's name; the kernel keeps its first 15 bytes.
inline constexpr std::string_view kCaptureThreadName = "system-audio-win";

// Starts a capture thread and returns at once. The new thread first waits (at most 500 ms) for
// the one started before it, so two captures never hold the device together. A thread that
// cannot be created is reported as an "error" status with reason "thread".
void spawn_capture_thread(App& app, CancelToken token, std::shared_ptr<ChunkSender> sender,
                          CaptureOptions options = {});

// Waits for the most recently started capture thread to end. Captures end on their own; tests
// and benchmarks use this before they let go of the App the thread reports to.
void join_last_capture_thread();

}  // namespace zonte
