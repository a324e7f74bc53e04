/*
 * Builds throwaway TLS files for a test and ties their life to one object. make() creates a
 * temporary folder, runs openssl three times through run_program and hands back a TestTls that
 * owns the folder. The destructor deletes that folder, so the paths hold good only while the
 * object lives. An empty folder marks an object that owns nothing, after a failure or a move.
 */
#pragma once
// Test support: a certificate authority and a server certificate for 127.0.0.1, made with the
// openssl tool when the test runs (nothing of it is committed).

#include "login/testing/child.h"
#include "platform/core/fake_app.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zonte::testing {

struct TestTls {
  std::filesystem::path folder;
  std::filesystem::path ca_pem, server_key, server_pem;

  // A file that cannot be opened gives an empty string, not an error.
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string ca_text() const { return read_file(ca_pem); }

  // Empty `folder` when the openssl tool failed.
  static TestTls make() {
    TestTls tls;
    auto dir = make_temp_folder("zonte-tls-");
    auto p = [&](const char* name) { return (dir / name).string(); };
    {
      // The inner block closes the stream, so the extension text is in the file before openssl
      // reads it.
      std::ofstream ext(dir / "server.ext");
      ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    }
    // The order matters: the third command signs the second's request with the first's key and
    // certificate. The && chain skips the rest after a failure.
    bool ok = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                           "/CN=zonte test authority"}) &&
              run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
              run_program({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey",
                           p("ca.key"), "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile",
                           p("server.ext")});
    if (!ok) {
      std::filesystem::remove_all(dir);
      return tls;
    }
    tls.folder = dir;
    tls.ca_pem = dir / "ca.pem";
    tls.server_key = dir / "server.key";
    tls.server_pem = dir / "server.pem";
    return tls;
  }

  TestTls() = default;
  // The exchange empties the source's folder, so the source's destructor does not delete the files
  // the new object now owns.
  TestTls(TestTls&& o) noexcept
      : folder(std::exchange(o.folder, {})), ca_pem(o.ca_pem), server_key(o.server_key), server_pem(o.server_pem) {}
  TestTls& operator=(TestTls&&) = delete;
  ~TestTls() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

}  // namespace zonte::testing
