// Scan figures of zonte-index on synthetic meeting folders: a first scan, an unchanged rescan
// and a rescan with one changed meeting, with meetings/s, MB/s of text and the program's peak
// memory. Prints figures; asserts nothing.
//
//   index_scan_bench [--meetings 1,1000,10000] [--work <folder>]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scan_corpus.h"
#include "bench/index_child.h"

namespace {

using nlohmann::json;
using zonte::bench::IndexChild;

// One scan's figures: wall time, CPU time and the JSON reply, from which run_size prints the
// added, unchanged or changed count.
struct Timed {
  double ms = 0;
  double cpu_ms = 0;  // user + system time of zonte-index during the scan
  json result;
};

// User + system CPU time of a process in milliseconds, from /proc/<pid>/stat.
double cpu_ms(pid_t pid) {
  // The second field of this line is the program name in parentheses, which may itself hold spaces
  // or brackets. Cutting after the last ')' and its following space makes the first token read
  // below field 3, whatever the name is.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks. With 100 ticks per second, 30 + 20
    // ticks become 500 ms, and no difference smaller than 10 ms can show.
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Sends one scan call to the child and takes the wall clock and the child's CPU time around it.
// The child must still be running, since its /proc entry is read before and after the call.
Timed scan(IndexChild& child) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_ms(child.pid());
  Timed timed;
  timed.result = child.call("scan", json::object());
  timed.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  timed.cpu_ms = cpu_ms(child.pid()) - cpu_start;
  return timed;
}

void run_size(const std::filesystem::path& work, std::uint64_t meetings) {
  // Each size starts from an empty folder, so the first scan finds no index from an earlier size.
  // The whole work folder is deleted here and again at the end of main, so --work must name a
  // folder that holds nothing worth keeping.
  std::filesystem::remove_all(work);
  const auto events = work / "events";
  std::filesystem::create_directories(events);
  const auto corpus = zonte::bench::write_scan_corpus(events, 0, meetings);
  const auto index = work / "index" / "meetings.sqlite";
  IndexChild child(events, index);

  const Timed first = scan(child);
  const Timed unchanged = scan(child);
  // Directory order is unspecified, but whichever meeting comes first will do, as just one has to
  // change. This needs at least one meeting on disk.
  const auto notes = events / std::filesystem::directory_iterator(events)->path().filename() / "notes.txt";
  // The temporary stream closes at the end of this statement, so the added line is in the file
  // before the next scan starts.
  std::ofstream(notes, std::ios::app) << "[10:00:00] one more note\n";
  const Timed one = scan(child);
  const long peak_kib = child.peak_rss_kib();
  child.stop();
  std::uintmax_t index_bytes = std::filesystem::file_size(index);
  // SQLite in write-ahead mode can leave pages in a separate -wal file, so that file counts
  // towards the index size when it exists.
  if (std::filesystem::exists(index.string() + "-wal")) index_bytes += std::filesystem::file_size(index.string() + "-wal");

  const double mb = static_cast<double>(corpus.text_bytes) / 1e6;
  std::printf("%llu meetings, %.1f MB of text\n", static_cast<unsigned long long>(meetings), mb);
  // Rates divide by seconds: 1,000 meetings in 500 ms print as 2000 meetings/s. A count absent
  // from the reply prints as null.
  std::printf("  first scan      %9.1f ms (cpu %9.1f ms)  %8.0f meetings/s  %6.1f MB/s  added=%s\n", first.ms,
              first.cpu_ms, static_cast<double>(meetings) / (first.ms / 1000), mb / (first.ms / 1000),
              first.result.value("added", json()).dump().c_str());
  std::printf("  unchanged scan  %9.1f ms (cpu %9.1f ms)  unchanged=%s\n", unchanged.ms, unchanged.cpu_ms,
              unchanged.result.value("unchanged", json()).dump().c_str());
  std::printf("  one changed     %9.1f ms (cpu %9.1f ms)  changed=%s\n", one.ms, one.cpu_ms,
              one.result.value("changed", json()).dump().c_str());
  std::printf("  peak memory of zonte-index: %.1f MB\n", static_cast<double>(peak_kib) / 1024);
  std::printf("  index files: %.1f MB, %.2f times the text\n", static_cast<double>(index_bytes) / 1e6,
              static_cast<double>(index_bytes) / static_cast<double>(corpus.text_bytes));
  // Shows each size's figures before the next, possibly much longer, run begins, even when stdout
  // is a pipe.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes{1, 1000, 10000};
  std::filesystem::path work = std::filesystem::temp_directory_path() / "zonte-index-scan-bench";
  const char* usage = "\nusage: index_scan_bench [--meetings 1,1000,10000] [--work <folder>]";
  // Options come in pairs of key and value, hence the step of two.
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (i + 1 >= argc) zonte::bench::bench_failure(key + " needs a value" + usage);
    if (key == "--work") {
      work = argv[i + 1];
    } else if (key == "--meetings") {
      // A given list replaces the default sizes instead of adding to them: "1,500" leaves just 1
      // and 500.
      sizes.clear();
      std::stringstream list(argv[i + 1]);
      try {
        for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoull(item));
      } catch (const std::exception&) {
        zonte::bench::bench_failure(std::string("bad --meetings ") + argv[i + 1] + usage);
      }
    } else {
      zonte::bench::bench_failure("unknown option " + key + usage);
    }
  }
  zonte::bench::require_index_program();
  std::printf("zonte-index scan bench (%ld cores online)\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  for (std::uint64_t size : sizes) run_size(work, size);
  std::filesystem::remove_all(work);
  return 0;
}
