#pragma once
// Sealing secrets for the current user on this machine, in place of a platform keyring:
// AES-256-GCM under a per-user 32-byte key file, with the machine id and the uid bound in as
// associated data. A blob sealed under another key, for another user or machine, or changed in
// any byte fails to unseal.
//
// Blob layout: version byte 0x01 | 12-byte nonce | ciphertext | 16-byte tag.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zonte {

enum class SealError {
  too_large,        // 2^32 bytes or more
  key_unavailable,  // the key file is missing and cannot be made, or is refused as unsafe
  cipher_failed,    // the cipher library failed
  refused,          // unseal: malformed blob, wrong key/user/machine, or changed bytes
};

// What binds a blob to this user on this machine.
struct SealBinding {
  std::string machine_id;
  uint32_t uid = 0;
  static SealBinding current();  // /etc/machine-id (or D-Bus's copy) and the effective uid
};

class SealKey {
 public:
  explicit SealKey(const std::array<uint8_t, 32>& bytes) : bytes_(bytes) {}
  SealKey(const SealKey&) = default;
  SealKey& operator=(const SealKey&) = default;
  ~SealKey();
  const std::array<uint8_t, 32>& bytes() const { return bytes_; }
  static SealKey random();

 private:
  std::array<uint8_t, 32> bytes_;
};

// The per-user key in the app data folder.
std::filesystem::path seal_key_path(const std::filesystem::path& app_data);

// Loads the key file, creating it first when it does not exist (0600, never over an existing
// file; two processes racing both end with the same key). A key file that is not a regular file,
// not owned by the user, open to group or others, or not exactly 32 bytes is refused with a
// short reason (never the key).
std::expected<SealKey, std::string> load_or_create_seal_key(const std::filesystem::path& key_file);

std::expected<std::string, SealError> seal_with(const SealKey& key, const SealBinding& binding,
                                                std::string_view plain);
std::expected<std::string, SealError> unseal_with(const SealKey& key, const SealBinding& binding,
                                                  std::string_view sealed);

// Overwrites a secret's bytes before the memory is released.
void clear_secret(std::string& secret);

}  // namespace zonte
