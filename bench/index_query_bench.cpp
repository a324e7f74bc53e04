// Search and list latency of zonte-index on synthetic meeting folders, beside ripgrep over the
// same folders. Prints figures only; nothing here asserts a time.
//
//   index_query_bench [--sizes 1000,10000] [--runs 7] [--corpus zipf|dense] [--work DIR] [--reuse]
//
// --corpus zipf (the default) writes meetings from a large vocabulary of Zipf-distributed words
// with a few marker words at known rates; dense writes the scan bench's meetings, whose small
// vocabulary puts nearly every word in every meeting. --reuse keeps folders and index of an
// earlier run with the same work folder.
//
// For each size: writes the folders, lets a zonte-index child scan them, then starts a fresh
// child for the reads (so its peak memory is that of answering, not of scanning) and times each
// request from the write of its line to the read of its answer. Every query shape runs plain,
// with filters and sorted by date; "first" is its first run in that child, the median and worst
// are of the runs after it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "bench/index_child.h"
#include "bench/index_corpus.h"
#include "bench/scan_corpus.h"

namespace {

using nlohmann::json;
using zonte::bench::IndexChild;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double first = 0;
  double median = 0;
  double worst = 0;
  double cpu = -1;  // median CPU time of zonte-index per request; -1: not measured
};

double median_of(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

Figures summarize(double first, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {first, samples[samples.size() / 2], samples.back()};
}

// CPU time of every thread of a process so far, in ms (from the scheduler's own accounting):
// on a machine shared with other work, wall time also counts waiting for a processor.
double process_cpu_ms(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat");
    double value = 0;
    if (stat >> value) ns += value;
  }
  return ns / 1e6;
}

Figures time_calls(IndexChild& child, const std::string& method, const json& params, int runs,
                   json* last) {
  auto start = Clock::now();
  json answer = child.call(method, params);
  const double first = ms_since(start);
  std::vector<double> samples;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = process_cpu_ms(child.pid());
    start = Clock::now();
    answer = child.call(method, params);
    samples.push_back(ms_since(start));
    cpu.push_back(process_cpu_ms(child.pid()) - cpu_start);
  }
  if (last) *last = std::move(answer);
  Figures figures = summarize(first, samples);
  figures.cpu = median_of(cpu);
  return figures;
}

double children_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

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

Figures time_rg(const std::vector<std::string>& argv, int runs, std::set<std::string>* folders) {
  double ms = 0;
  std::string out = run_program(argv, ms);
  const double first = ms;
  std::vector<double> samples;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = children_cpu_ms();
    out = run_program(argv, ms);
    samples.push_back(ms);
    cpu.push_back(children_cpu_ms() - cpu_start);
  }
  if (folders) {
    std::istringstream lines(out);
    std::string path;
    while (std::getline(lines, path)) {
      folders->insert(std::filesystem::path(path).parent_path().filename().string());
    }
  }
  Figures figures = summarize(first, samples);
  figures.cpu = median_of(cpu);  // every thread of rg (and its shell)
  return figures;
}

bool have_rg() {
  double ms = 0;
  return run_program({"sh", "-c", "command -v rg"}, ms).find("rg") != std::string::npos;
}

// One query shape: the query as the page sends it, and the ripgrep patterns (any of them, whole
// words, any case) that find the same meetings in the folder's files.
struct Shape {
  const char* kind;
  const char* q;
  std::vector<std::string> rg;
  bool rg_word = true;  // -w; off for a prefix, whose pattern marks its own word start
};

std::vector<Shape> shapes(bool dense) {
  if (dense) {
    return {{"rare word", "777", {"777"}},
            {"word in every meeting", "customer", {"customer"}},
            {"two common words", "customer roadmap", {"customer", "roadmap"}},
            {"three common words", "the customer roadmap", {"the", "customer", "roadmap"}},
            {"phrase", "\"release next week\"", {"release next week"}},
            {"prefix", "onboard", {"\\bonboard"}, false},
            {"misspelling, near only", "migraton", {"migraton"}}};
  }
  return {{"rare word", "offsite", {"offsite"}},
          {"word in every meeting", "the", {"the"}},
          {"two common words", "team meeting", {"team", "meeting"}},
          {"three common words", "the team meeting", {"the", "team", "meeting"}},
          {"phrase", "\"next week\"", {"next week"}},
          {"prefix", "proj", {"\\bproj"}, false},
          {"misspelling, near only", "managment", {"managment"}}};
}

void print_row(const std::string& what, const std::string& query, const Figures& index,
               const Figures* rg, const std::string& note) {
  std::printf("  %-36s %-24s first %7.1f  median %7.1f  worst %7.1f  cpu %7.1f ms", what.c_str(),
              query.c_str(), index.first, index.median, index.worst, index.cpu);
  if (rg) {
    std::printf("   rg %7.1f ms (cpu %7.1f)  ratio %5.2f", rg->median, rg->cpu,
                rg->median > 0 ? index.median / rg->median : 0.0);
  }
  std::printf("   %s\n", note.c_str());
  std::fflush(stdout);
}

std::uint64_t write_folders(const std::filesystem::path& events, std::size_t meetings, bool dense) {
  if (dense) return zonte::bench::write_scan_corpus(events, 0, meetings).text_bytes;
  return zonte::bench::write_corpus(events, {meetings, 20240501});
}

double index_mb(const std::filesystem::path& index) {
  std::uintmax_t bytes = std::filesystem::file_size(index);
  if (std::filesystem::exists(index.string() + "-wal")) {
    bytes += std::filesystem::file_size(index.string() + "-wal");
  }
  return static_cast<double>(bytes) / 1e6;
}

void write_and_scan(const std::filesystem::path& events, const std::filesystem::path& index,
                    std::size_t meetings, bool dense) {
  auto start = Clock::now();
  const std::uint64_t bytes = write_folders(events, meetings, dense);
  std::printf("\n== %zu meetings (%s): %.1f MB of text written in %.1f s\n", meetings,
              dense ? "dense" : "zipf", static_cast<double>(bytes) / 1e6, ms_since(start) / 1000);
  IndexChild scanner(events, index);
  start = Clock::now();
  const json scanned = scanner.call("scan", json::object());
  const double s = ms_since(start) / 1000;
  std::printf("  scan: %.1f s (%.0f meetings/s), peak memory %.1f MB, result %s\n", s,
              static_cast<double>(meetings) / s, scanner.peak_rss_kib() / 1024.0,
              scanned.dump().c_str());
  scanner.stop();
  std::printf("  index files: %.1f MB, %.2f times the text\n", index_mb(index),
              index_mb(index) * 1e6 / static_cast<double>(bytes));
}

// A start on the kept index, as the desktop program makes one: from the spawn to the start line,
// to the answer of a search written at once, and to the end of the start-up file check.
void start_figures(const std::filesystem::path& events, const std::filesystem::path& index) {
  const auto start = Clock::now();
  zonte::index::testing::Child child({"--events", events.string(), "--index", index.string()});
  const auto start_line = child.err_line(600'000);
  const double opened = ms_since(start);
  child.send(R"({"jsonrpc":"2.0","id":1,"method":"search","params":{"q":"offsite"}})");
  const auto answered = child.out_line(600'000);
  const double first = ms_since(start);
  std::optional<std::string> checked;
  while ((checked = child.err_line(60'000)) && !checked->starts_with("zonte-index: check")) {
  }
  const double check = ms_since(start);
  const json answer = answered ? json::parse(*answered, nullptr, false) : json();
  const std::string outcome = !answered                    ? "no answer"
                              : answer.contains("result") ? "a result"
                                                          : answer.value("error", json::object()).dump();
  std::printf("  start: %s after %.0f ms, first search answered (%s) after %.0f ms, %s after %.0f ms\n",
              start_line.value_or("no start line").c_str(), opened, outcome.c_str(), first,
              checked.value_or("no check line").c_str(), check);
  child.close_input();
  child.wait_exit(600'000);
}

void query_figures(const std::filesystem::path& events, const std::filesystem::path& index,
                   std::size_t meetings, int runs, bool rg, bool dense) {
  start_figures(events, index);
  IndexChild reader(events, index);
  const json status = reader.call("status", json::object());
  std::printf("  passages: %s\n", status.value("passages", json()).dump().c_str());

  const json filters = {{"person", "a"}, {"min_length", 60}};
  for (const Shape& shape : shapes(dense)) {
    std::set<std::string> rg_folders;
    Figures r;
    if (rg) {
      std::vector<std::string> argv{"rg", "-l", "-i"};
      if (shape.rg_word) argv.push_back("-w");
      for (const auto& pattern : shape.rg) argv.insert(argv.end(), {"-e", pattern});
      argv.push_back(events.string());
      r = time_rg(argv, runs, &rg_folders);
    }
    for (const auto& [variant, extra] :
         {std::pair<const char*, json>{"", json::object()},
          {" +filters", {{"filters", filters}}},
          {" by date", {{"sort", "date"}}}}) {
      json params = {{"q", shape.q}};
      params.update(extra);
      json answer;
      const Figures f = time_calls(reader, "search", params, runs, &answer);
      std::string note = "meetings " + answer["meeting_count"].dump() + ", passages " +
                         answer["hit_count"].dump() + ", near " +
                         std::to_string(answer["near"].size());
      if (!answer["dropped"].empty()) note += ", dropped " + answer["dropped"].dump();
      if (rg) note += ", rg meetings " + std::to_string(rg_folders.size());
      print_row(std::string(shape.kind) + variant, shape.q, f, rg ? &r : nullptr, note);
    }
  }

  for (const json& params :
       {json{{"limit", 500}}, json{{"limit", 500}, {"sort", "length"}},
        json{{"limit", 500}, {"sort", "images"}, {"order", "asc"}},
        json{{"limit", 500}, {"filters", filters}},
        json{{"limit", 500}, {"offset", static_cast<int>(meetings / 2)}}}) {
    json answer;
    const Figures f = time_calls(reader, "list_meetings", params, runs, &answer);
    print_row("list page", params.dump(), f, nullptr,
              "rows " + std::to_string(answer["meetings"].size()) + ", total " +
                  answer["total"].dump());
  }
  std::printf("  reader process peak memory: %.1f MB\n", reader.peak_rss_kib() / 1024.0);
  reader.stop();
}

void bench_size(const std::filesystem::path& work, std::size_t meetings, int runs, bool rg,
                bool reuse, bool dense) {
  const std::string tag = std::string(dense ? "dense-" : "") + std::to_string(meetings);
  const auto events = work / ("events-" + tag);
  const auto index_dir = work / ("index-" + tag);
  const auto index = index_dir / "meetings.sqlite";
  if (reuse && std::filesystem::exists(index)) {
    std::printf("\n== %zu meetings: reusing %s\n", meetings, index_dir.c_str());
  } else {
    std::filesystem::remove_all(events);
    std::filesystem::remove_all(index_dir);
    write_and_scan(events, index, meetings, dense);
  }
  query_figures(events, index, meetings, runs, rg, dense);
}

[[noreturn]] void usage(const std::string& why) {
  zonte::bench::bench_failure(why +
                              "\nusage: index_query_bench [--sizes 1000,10000] [--runs 7] "
                              "[--corpus zipf|dense] [--work DIR] [--reuse]");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{1000, 10000};
  int runs = 7;
  bool reuse = false;
  bool dense = false;
  std::filesystem::path work = std::filesystem::temp_directory_path() / "zonte-index-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--reuse") {
      reuse = true;
      continue;
    }
    if (i + 1 >= argc) usage(key + " needs a value");
    const std::string value = argv[++i];
    try {
      if (key == "--runs") {
        runs = std::max(1, std::stoi(value));
      } else if (key == "--work") {
        work = value;
      } else if (key == "--corpus" && (value == "zipf" || value == "dense")) {
        dense = value == "dense";
      } else if (key == "--sizes") {
        sizes.clear();
        std::stringstream list(value);
        for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoul(item));
      } else {
        usage("unknown option " + key + " " + value);
      }
    } catch (const std::exception&) {
      usage("bad value for " + key + ": " + value);
    }
  }
  zonte::bench::require_index_program();
  const bool rg = have_rg();
  std::printf("zonte-index query bench: %d timed runs after a first one; ripgrep %s\n", runs,
              rg ? "found" : "not found (install ripgrep for the side-by-side figures)");
  for (std::size_t size : sizes) bench_size(work, size, runs, rg, reuse, dense);
  return 0;
}
