#pragma once
// The main thread's side of a request: check one framed line in the wire's order and route it
// to the reader or the writer. Nothing here touches the database; the only answers written here
// are the envelope errors and the immediate "busy" / "unavailable" of a job.

#include <memory>
#include <string>

#include "index/state.h"
#include "index/wire.h"

namespace zonte::index {

class Router {
 public:
  Router(std::shared_ptr<SharedState> shared, ReadSender reads, JobSender jobs);

  void handle(LineReader::Kind kind, const std::string& line);

 private:
  void error(const json& id, RpcErrorKind kind);
  void start_job(const json& id, WriterJob::Kind kind);

  std::shared_ptr<SharedState> shared_;
  ReadSender reads_;
  JobSender jobs_;
};

}  // namespace zonte::index
