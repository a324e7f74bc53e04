/*
 * Encrypts text with AES-256-GCM under a 32-byte key kept in a private file, and ties the result
 * to the machine id and effective user. A sealed value is a version byte, a 12-byte nonce, the
 * cipher text and a 16-byte tag. The machine id and uid are not stored in it: they enter as
 * associated data, so unsealing must supply the same binding or the tag check fails.
 * load_or_create_seal_key supplies the key for both directions and takes it from the file even
 * when it has just made that file.
 */
#include "platform/core/seal.h"

#include "platform/core/folders.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace zonte {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kVersion = 0x01;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr uint64_t kMaxPlain = (uint64_t{1} << 32) - 1;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Zero bytes separate the fields: without them id "ab1" with uid 2 and id "ab" with uid 12 would
// give the same bytes. Any change to this layout makes values already sealed fail to open.
std::string associated_data(const SealBinding& binding) {
  std::string aad = "zonte-seal-v1";
  aad.push_back('\0');
  aad += binding.machine_id;
  aad.push_back('\0');
  aad += std::to_string(binding.uid);
  return aad;
}

std::string read_machine_id(const char* path) {
  std::ifstream in(path);
  std::string id;
  std::getline(in, id);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t')) id.pop_back();
  return id;
}

std::expected<SealKey, std::string> read_key_file(const fs::path& key_file, bool* missing = nullptr) {
  // O_NOFOLLOW makes a link in the last path component fail with ELOOP; O_NONBLOCK keeps the open
  // of a pipe from waiting for a writer, so the file type test below can refuse it.
  int fd = ::open(key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    return std::unexpected(errno == ELOOP ? "the key file is a link" : std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  // The checks use the open descriptor, so they describe the same file that is read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::unexpected(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("the key file is not a regular file");
  if (st.st_uid != ::geteuid()) return std::unexpected("the key file belongs to another user");
  // Mode 0600 gives 0 here; 0640 gives 040 and is refused.
  if ((st.st_mode & 077) != 0) return std::unexpected("the key file is open to other users");
  if (st.st_size != 32) return std::unexpected("the key file does not hold a key");
  std::array<uint8_t, 32> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      OPENSSL_cleanse(bytes.data(), bytes.size());
      return std::unexpected("the key file cannot be read");
    }
    got += static_cast<size_t>(n);
  }
  SealKey key(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

// Writes a fresh key under a temporary name, then links it into place: link() never replaces an
// existing file, so a racing process's key wins cleanly and nobody reads a half-written key.
std::expected<void, std::string> create_key_file(const fs::path& key_file) {
  if (auto made = create_private_folder(key_file.parent_path()); !made) {
    return std::unexpected("the key folder cannot be made: " + made.error().class_text());
  }
  std::array<uint8_t, 6> tag{};
  RAND_bytes(tag.data(), tag.size());
  std::string temp_name = "." + key_file.filename().string() + ".";
  for (uint8_t b : tag) {
    static constexpr char hex[] = "0123456789abcdef";
    temp_name += hex[b >> 4];
    temp_name += hex[b & 15];
  }
  // In the same folder as the key, because link() cannot cross file systems. Six bytes give twelve
  // hex digits, with 0xA7 written as a7.
  fs::path temp = key_file.parent_path() / (temp_name + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string("the key file cannot be made: ") + std::strerror(errno));
  SealKey key = SealKey::random();
  const auto& bytes = key.bytes();
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The contents must reach the disk before the final name exists; otherwise a crash could leave a
  // key file without its key.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  int linked = ok ? ::link(temp.c_str(), key_file.c_str()) : -1;
  // Saved now because unlink() may overwrite errno.
  int link_errno = errno;
  ::unlink(temp.c_str());
  if (!ok) return std::unexpected("the key file cannot be written");
  // EEXIST counts as success: another process made the key first, and the caller reads that one.
  if (linked != 0 && link_errno != EEXIST) {
    return std::unexpected(std::string("the key file cannot be made: ") + std::strerror(link_errno));
  }
  // Syncing the folder makes the new name itself last through a crash; a failure here is not
  // reported.
  int dir = ::open(key_file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

SealBinding SealBinding::current() {
  SealBinding binding;
  binding.machine_id = read_machine_id("/etc/machine-id");
  // An absent or empty first file gives an empty id, which leads to the second path.
  if (binding.machine_id.empty()) binding.machine_id = read_machine_id("/var/lib/dbus/machine-id");
  binding.uid = static_cast<uint32_t>(::geteuid());
  return binding;
}

SealKey::~SealKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

SealKey SealKey::random() {
  std::array<uint8_t, 32> bytes{};
  if (RAND_priv_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Without a working random source no key can be trusted; this is not recoverable.
    std::abort();
  }
  SealKey key(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

fs::path seal_key_path(const fs::path& app_data) { return app_data / "seal.key"; }

std::expected<SealKey, std::string> load_or_create_seal_key(const fs::path& key_file) {
  // A file that exists but is refused is never replaced, since a new key could not open anything
  // sealed with the old one.
  bool missing = false;
  auto key = read_key_file(key_file, &missing);
  if (key || !missing) return key;  // a key, or a key file that is present but refused
  if (auto made = create_key_file(key_file); !made) return std::unexpected(made.error());
  return read_key_file(key_file);
}

std::expected<std::string, SealError> seal_with(const SealKey& key, const SealBinding& binding,
                                                std::string_view plain) {
  if (plain.size() > kMaxPlain) return std::unexpected(SealError::too_large);
  // Five bytes of text make 1 + 12 + 5 + 16 = 34.
  std::string out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
  out[0] = static_cast<char>(kVersion);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + 1);
  auto* cipher_text = nonce + kNonceBytes;
  // GCM breaks down if a nonce is used twice with one key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceBytes) != 1) return std::unexpected(SealError::cipher_failed);
  const std::string aad = associated_data(binding);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The cipher is chosen first without key or nonce, since the nonce length has to be set before
  // the nonce is given. A null output in the update call marks the bytes as associated data, which
  // is authenticated but not written out.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1) {
    return std::unexpected(SealError::cipher_failed);
  }
  // EVP lengths are int: feed the text in pieces so any size below 2^32 works.
  size_t done = 0;
  while (done < plain.size()) {
    size_t piece = std::min<size_t>(plain.size() - done, 1u << 30);
    if (EVP_EncryptUpdate(ctx.get(), cipher_text + done, &len,
                          reinterpret_cast<const unsigned char*>(plain.data() + done),
                          static_cast<int>(piece)) != 1) {
      clear_secret(out);
      return std::unexpected(SealError::cipher_failed);
    }
    done += static_cast<size_t>(len);
  }
  // Final must come before the tag can be read; in GCM it adds no bytes, so the tag directly
  // follows the cipher text.
  if (EVP_EncryptFinal_ex(ctx.get(), cipher_text + done, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher_text + plain.size()) != 1) {
    clear_secret(out);
    return std::unexpected(SealError::cipher_failed);
  }
  return out;
}

std::expected<std::string, SealError> unseal_with(const SealKey& key, const SealBinding& binding,
                                                  std::string_view sealed) {
  if (sealed.size() > kMaxPlain + 1 + kNonceBytes + kTagBytes) return std::unexpected(SealError::too_large);
  // The shortest sealed value is 29 bytes, an empty text. This test also keeps the subtraction for
  // text_bytes from wrapping.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes || static_cast<uint8_t>(sealed[0]) != kVersion) {
    return std::unexpected(SealError::refused);
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + 1);
  const auto* cipher_text = nonce + kNonceBytes;
  const size_t text_bytes = sealed.size() - 1 - kNonceBytes - kTagBytes;
  std::string tag(sealed.substr(sealed.size() - kTagBytes));
  const std::string aad = associated_data(binding);
  std::string plain(text_bytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1) {
    return std::unexpected(SealError::cipher_failed);
  }
  size_t done = 0;
  // Text decrypted here is not yet authenticated, so it must not leave this function before the
  // tag check.
  while (done < text_bytes) {
    size_t piece = std::min<size_t>(text_bytes - done, 1u << 30);
    if (EVP_DecryptUpdate(ctx.get(), out + done, &len, cipher_text + done, static_cast<int>(piece)) != 1) {
      clear_secret(plain);
      return std::unexpected(SealError::cipher_failed);
    }
    done += static_cast<size_t>(len);
  }
  // The tag has to be set before Final, which compares it. A wrong key, another binding or a
  // changed byte of cipher text ends here as refused, with the decrypted text wiped.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + done, &len) != 1) {
    clear_secret(plain);
    return std::unexpected(SealError::refused);
  }
  return plain;
}

void clear_secret(std::string& secret) {
  // clear() alone would leave the bytes in memory, and a plain memset may be optimised away.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace zonte
