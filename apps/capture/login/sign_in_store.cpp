/*
 * Keeps small secrets on disk as one sealed file each. A write seals the text with the user's key,
 * then swaps the result in through a temporary file; a read loads the file and unseals it; a
 * delete unlinks it and sweeps leftover temporary files. The class methods check that init has run
 * and then hand their fixed folder and sealing to the free functions that do the work. The short
 * functions at the end reach one shared store, which has to be set up before they are of use.
 */
#include "login/sign_in_store.h"

#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"

#include <unistd.h>

#include <cerrno>

namespace zonte::login {
namespace {

namespace fs = std::filesystem;

// Gives system errors a common lead-in: an EISDIR, for instance, reads "saved sign-in: is a
// directory".
std::string store_text(const IoError& error) { return "saved sign-in: " + error.class_text(); }

// Sealed entries are small; anything of 2^32 bytes or more cannot be one.
constexpr size_t kMaxEntryBytes = size_t{1} << 32;

}  // namespace

Sealing Sealing::for_user(const fs::path& app_data) {
  return Sealing{seal_key_path(app_data), SealBinding::current()};
}

std::expected<std::string, std::string> seal_bytes(const Sealing& sealing, std::string_view plain) {
  // The size is checked before the key is touched or a byte of the text is read. The bound is
  // exclusive: 2^32 - 1 bytes go on to seal_with, 2^32 are refused.
  if (plain.size() >= (uint64_t{1} << 32)) return std::unexpected(std::string(kStoreTooLarge));
  if (sealing.key_file.empty()) return std::unexpected(std::string(kStoreCannotSeal));
  auto key = load_or_create_seal_key(sealing.key_file);
  if (!key) return std::unexpected(std::string(kStoreCannotSeal));
  auto sealed = seal_with(*key, sealing.binding, plain);
  if (!sealed) {
    // Sealing may still refuse for size, and that keeps its own text; other causes share one.
    return std::unexpected(std::string(sealed.error() == SealError::too_large ? kStoreTooLarge : kStoreCannotSeal));
  }
  return std::move(*sealed);
}

// No key path, no usable key and a blob that does not open all give the same empty error, so a
// caller cannot tell them apart.
std::expected<std::string, std::monostate> unseal_bytes(const Sealing& sealing, std::string_view sealed) {
  if (sealing.key_file.empty()) return std::unexpected(std::monostate{});
  auto key = load_or_create_seal_key(sealing.key_file);
  if (!key) return std::unexpected(std::monostate{});
  auto plain = unseal_with(*key, sealing.binding, sealed);
  if (!plain) return std::unexpected(std::monostate{});
  return std::move(*plain);
}

// The parts are joined unescaped, so neither may contain a slash. The temporary name and the
// delete prefix repeat the "service--account" part by hand and must change along with it.
std::string entry_file_name(std::string_view service, std::string_view account) {
  return std::string(service) + "--" + std::string(account) + ".bin";
}

std::expected<std::optional<std::string>, std::string> read_sealed_entry(const Sealing& sealing,
                                                                         const fs::path& folder,
                                                                         std::string_view service,
                                                                         std::string_view account) {
  auto bytes = read_whole_file(folder / entry_file_name(service, account), kMaxEntryBytes);
  if (!bytes) {
    if (bytes.error().not_found()) return std::optional<std::string>();
    // Counts as damage, not as a disk error, so it gets the same text as a blob that does not
    // unseal.
    if (bytes.error().code == EFBIG) return std::unexpected(std::string(kStoreUnreadable));
    return std::unexpected(store_text(bytes.error()));
  }
  auto plain = unseal_bytes(sealing, *bytes);
  if (!plain) return std::unexpected(std::string(kStoreUnreadable));
  return std::optional<std::string>(std::move(*plain));
}

std::expected<void, std::string> write_sealed_entry(const Sealing& sealing, const fs::path& folder,
                                                    std::string_view service, std::string_view account,
                                                    std::string_view plain) {
  // Sealing comes first, so a refused text or key leaves no folder and no temporary file behind.
  auto sealed = seal_bytes(sealing, plain);
  if (!sealed) return std::unexpected(sealed.error());
  if (auto made = create_private_folder(folder); !made) return std::unexpected(store_text(made.error()));
  AtomicWriteOptions options;
  // The process id keeps two running programs of one user apart, the random part (with an
  // exclusive create) two writes of one program; deletion sweeps "<service>--<account>.*.tmp".
  options.temp_name = std::string(service) + "--" + std::string(account) + "." + std::to_string(::getpid()) + ".tmp";
  options.unique_temp = true;
  options.mode = 0600;
  auto written = atomic_write(folder / entry_file_name(service, account), *sealed, options);
  if (!written) return std::unexpected(store_text(written.error().error));
  return {};
}

std::expected<void, std::string> delete_store_entry(const fs::path& folder, std::string_view service,
                                                    std::string_view account) {
  std::expected<void, std::string> outcome;
  fs::path entry = folder / entry_file_name(service, account);
  // The failure is kept, not returned, so that the sweep below still runs.
  if (::unlink(entry.c_str()) != 0 && errno != ENOENT) outcome = std::unexpected(store_text(IoError{errno}));

  // The closing dot ends the account name: "google-cloud." matches "google-cloud.4242.tmp" but not
  // "google-cloud2.1.tmp".
  const std::string prefix = std::string(service) + "--" + std::string(account) + ".";
  std::error_code ec;
  // With an error_code nothing is thrown; a missing folder sets ec and the loop body never runs.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".tmp")) ::unlink(it->path().c_str());
  }
  return outcome;
}

void SignInStore::init(fs::path folder, Sealing sealing) {
  std::call_once(once_, [&] {
    folder_ = std::move(folder);
    sealing_ = std::move(sealing);
    // Stored last, with release order: a thread that sees true in ready() also sees both fields
    // fully written, and since they never change afterwards, reading them takes no lock.
    ready_.store(true, std::memory_order_release);
  });
}

std::expected<void, std::string> SignInStore::put_store_entry(std::string_view service, std::string_view account,
                                                              std::string_view plain) const {
  if (!ready()) return std::unexpected(std::string(kStoreNotReady));
  return write_sealed_entry(sealing_, folder_, service, account, plain);
}

bool SignInStore::remove_store_entry(std::string_view service, std::string_view account) const {
  if (!ready()) return false;
  return delete_store_entry(folder_, service, account).has_value();
}

std::expected<std::optional<std::string>, std::string> SignInStore::read_store_entry(std::string_view service,
                                                                                     std::string_view account) const {
  if (!ready()) return std::unexpected(std::string(kStoreNotReady));
  return read_sealed_entry(sealing_, folder_, service, account);
}

SignInStore& sign_in_store() {
  // Built on first use, and not ready until init is called on it.
  static SignInStore store;
  return store;
}

void init_sign_in_store(const fs::path& folder) {
  auto folders = resolve_folders();
  // Without a home folder there is no key: sealing then fails with its own text.
  Sealing sealing = folders ? Sealing::for_user(folders->app_data) : Sealing{{}, SealBinding::current()};
  init_sign_in_store(folder, std::move(sealing));
}

void init_sign_in_store(const fs::path& folder, Sealing sealing) { sign_in_store().init(folder, std::move(sealing)); }

std::expected<void, std::string> put_store_entry(std::string_view service, std::string_view account,
                                                 std::string_view plain) {
  return sign_in_store().put_store_entry(service, account, plain);
}

bool remove_store_entry(std::string_view service, std::string_view account) {
  return sign_in_store().remove_store_entry(service, account);
}

}  // namespace zonte::login
