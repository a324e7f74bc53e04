// Search and list latency of zonte-index on synthetic meeting folders, beside ripgrep over the
// same folders. Prints figures only; nothing here asserts a time.
//
//   index_query_bench [--sizes 1000,10000] [--runs 7] [--work DIR] [--reuse]
//
// --reuse keeps folders and index of an earlier run with the same work folder.
//
// For each size: writes the folders, lets a zonte-index child scan them, then starts a fresh
// child for the reads (so its peak memory is that of answering, not of scanning) and times each
// request from the write of its line to the read of its answer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/index_corpus.h"
#include "index/test_child.h"

namespace {

using nlohmann::json;
using zonte::index::testing::Child;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double median = 0;
  double worst = 0;
};

Figures summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.back()};
}

class IndexChild {
 public:
  IndexChild(const std::filesystem::path& events, const std::filesystem::path& index)
      : child_({"--events", events.string(), "--index", index.string()}) {}

  json call(const std::string& method, const json& params, int timeout_ms = 3'600'000) {
    const json request = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    child_.send(request.dump());
    for (;;) {
      auto line = child_.out_line(timeout_ms);
      if (!line) return json();
      json answer = json::parse(*line, nullptr, false);
      if (answer.contains("id") && answer["id"] == id_) return answer;
    }
  }

  Figures time(const std::string& method, const json& params, int runs, json* last = nullptr) {
    call(method, params);  // warm the cache
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      json answer = call(method, params);
      samples.push_back(ms_since(start));
      if (last) *last = std::move(answer);
    }
    return summarize(samples);
  }

  long peak_rss_kib() const { return zonte::index::testing::peak_rss_kib(child_.pid()); }

  void stop() {
    child_.close_input();
    child_.wait_exit();
  }

 private:
  Child child_;
  std::int64_t id_ = 0;
};

// Runs a program and returns its standard output; the time it took goes to `ms`.
std::string run_program(const std::vector<std::string>& argv, double& ms) {
  std::string command;
  for (const auto& a : argv) command += "'" + a + "' ";
  const auto start = Clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (pipe) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  ms = ms_since(start);
  return out;
}

void write_and_scan(const std::filesystem::path& events, const std::filesystem::path& index,
                    std::size_t meetings);
void query_figures(const std::filesystem::path& events, const std::filesystem::path& index,
                   std::size_t meetings, int runs, bool rg);

Figures time_rg(const std::vector<std::string>& argv, int runs, std::set<std::string>* folders) {
  double ms = 0;
  std::string out = run_program(argv, ms);  // warm
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    out = run_program(argv, ms);
    samples.push_back(ms);
  }
  if (folders) {
    std::istringstream lines(out);
    std::string path;
    while (std::getline(lines, path)) {
      folders->insert(std::filesystem::path(path).parent_path().filename().string());
    }
  }
  return summarize(samples);
}

bool have_rg() {
  double ms = 0;
  return run_program({"sh", "-c", "command -v rg"}, ms).find("rg") != std::string::npos;
}

void print_row(const char* what, const std::string& query, const Figures& index,
               const Figures* rg, const std::string& note) {
  std::printf("  %-28s %-34s index %8.1f / %8.1f ms", what, query.c_str(), index.median, index.worst);
  if (rg) {
    std::printf("   rg %8.1f / %8.1f ms   ratio %6.2f", rg->median, rg->worst,
                rg->median > 0 ? index.median / rg->median : 0.0);
  }
  std::printf("   %s\n", note.c_str());
}

void bench_size(const std::filesystem::path& work, std::size_t meetings, int runs, bool rg,
                bool reuse) {
  const auto events = work / ("events-" + std::to_string(meetings));
  const auto index_dir = work / ("index-" + std::to_string(meetings));
  const auto index = index_dir / "meetings.sqlite";
  if (reuse && std::filesystem::exists(index)) {
    std::printf("\n== %zu meetings: reusing %s\n", meetings, index_dir.c_str());
  } else {
    std::filesystem::remove_all(events);
    std::filesystem::remove_all(index_dir);
    write_and_scan(events, index, meetings);
  }
  query_figures(events, index, meetings, runs, rg);
}

void write_and_scan(const std::filesystem::path& events, const std::filesystem::path& index,
                    std::size_t meetings) {
  auto start = Clock::now();
  const std::uint64_t bytes = zonte::bench::write_corpus(events, {meetings, 20240501});
  std::printf("\n== %zu meetings: %.1f MB of text written in %.1f s\n", meetings, bytes / 1e6,
              ms_since(start) / 1000);

  {
    IndexChild scanner(events, index);
    start = Clock::now();
    const json scanned = scanner.call("scan", json::object());
    std::printf("  scan: %.1f s, peak memory %.1f MB, result %s\n", ms_since(start) / 1000,
                scanner.peak_rss_kib() / 1024.0, scanned.value("result", json()).dump().c_str());
    scanner.stop();
  }
}

void query_figures(const std::filesystem::path& events, const std::filesystem::path& index,
                   std::size_t meetings, int runs, bool rg) {
  std::printf("  index files: %.1f MB\n",
              (std::filesystem::file_size(index) +
               (std::filesystem::exists(index.string() + "-wal")
                    ? std::filesystem::file_size(index.string() + "-wal")
                    : 0)) / 1e6);

  IndexChild reader(events, index);
  const json status = reader.call("status", json::object());
  std::printf("  passages: %s\n", status["result"].value("passages", json()).dump().c_str());
  std::printf("  %-28s %-34s %-27s\n", "kind", "request", "median / worst");

  // Plain words: index (as a one-word phrase, so no prefix) against rg -w, same meetings?
  for (const char* word : {"budget", "roadmap", "customer"}) {
    json answer;
    const Figures f = reader.time("search", {{"q", std::string("\"") + word + "\""}, {"limit", 100}},
                                  runs, &answer);
    std::string note = "meetings " + answer["result"]["meeting_count"].dump() + ", passages " +
                       answer["result"]["hit_count"].dump();
    if (rg) {
      std::set<std::string> rg_folders;
      const Figures r = time_rg({"rg", "-i", "-l", "-w", word, events.string()}, runs, &rg_folders);
      std::set<std::string> index_folders;
      for (const auto& hit : answer["result"]["hits"]) index_folders.insert(hit["meeting"]["id"]);
      const auto count = answer["result"]["meeting_count"].get<std::size_t>();
      const bool same = count == rg_folders.size() &&
                        (count > 100 || index_folders == rg_folders);
      note += ", rg meetings " + std::to_string(rg_folders.size()) + (same ? " (same)" : " (DIFFERENT)");
      print_row("one word (phrase)", word, f, &r, note);
    } else {
      print_row("one word (phrase)", word, f, nullptr, note);
    }
  }

  // The page's own kinds of query.
  for (const char* q : {"budget", "meeting", "the"}) {
    json answer;
    const Figures f = reader.time("search", {{"q", q}}, runs, &answer);
    print_row("one word (page)", q, f, nullptr,
              "meetings " + answer["result"]["meeting_count"].dump() + ", near " +
                  std::to_string(answer["result"]["near"].size()));
  }
  for (const char* q : {"budget roadmap managment", "offsite recieve plan", "the customer managment"}) {
    json answer;
    const Figures f = reader.time("search", {{"q", q}}, runs, &answer);
    std::string note = "meetings " + answer["result"]["meeting_count"].dump() + ", near " +
                       std::to_string(answer["result"]["near"].size()) + ", dropped " +
                       answer["result"]["dropped"].dump();
    if (rg && std::string(q) == "budget roadmap managment") {
      const Figures r = time_rg({"rg", "-i", "-l", "-e", "budget", "-e", "roadmap", "-e",
                                 "management", events.string()},
                                runs, nullptr);
      print_row("three words + near", q, f, &r, note + " (rg: fuzzy baseline, correct spellings)");
    } else {
      print_row("three words + near", q, f, nullptr, note);
    }
  }
  {
    json answer;
    const Figures f = reader.time("search", {{"q", "managment"}}, runs, &answer);
    if (rg) {
      const Figures r = time_rg({"rg", "-i", "-l", "management", events.string()}, runs, nullptr);
      print_row("near only", "managment", f, &r,
                "near " + std::to_string(answer["result"]["near"].size()) + " (rg: management)");
    } else {
      print_row("near only", "managment", f, nullptr, "");
    }
  }

  for (const json& params :
       {json{{"limit", 500}}, json{{"limit", 500}, {"sort", "length"}},
        json{{"limit", 500}, {"sort", "images"}, {"order", "asc"}},
        json{{"limit", 500}, {"filters", {{"person", "Ana"}, {"min_length", 300}}}},
        json{{"limit", 500}, {"offset", static_cast<int>(meetings / 2)}}}) {
    json answer;
    const Figures f = reader.time("list_meetings", params, runs, &answer);
    print_row("list page", params.dump(), f, nullptr,
              "rows " + std::to_string(answer["result"]["meetings"].size()) + ", total " +
                  answer["result"]["total"].dump());
  }
  std::printf("  reader process peak memory: %.1f MB\n", reader.peak_rss_kib() / 1024.0);
  reader.stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{1000, 10000};
  int runs = 7;
  bool reuse = false;
  std::filesystem::path work = std::filesystem::temp_directory_path() / "zonte-index-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--reuse") {
      reuse = true;
      continue;
    }
    if (i + 1 >= argc) break;
    ++i;
    if (key == "--runs") {
      runs = std::max(1, std::atoi(argv[i]));
    } else if (key == "--work") {
      work = argv[i];
    } else if (key == "--sizes") {
      sizes.clear();
      std::stringstream list(argv[i]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::stoul(item));
    }
  }
  const bool rg = have_rg();
  std::printf("zonte-index query bench: %d timed runs after one warm-up; ripgrep %s\n", runs,
              rg ? "found" : "not found (install ripgrep for the side-by-side figures)");
  for (std::size_t size : sizes) bench_size(work, size, runs, rg, reuse);
  return 0;
}
