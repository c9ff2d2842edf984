#include "ftp/ssh_key_kind.h"

#include "platform/ascii.h"
#include "platform/file_info.h"
#include "platform/file_io.h"
#include "platform/scoped_fd.h"

namespace postrunner {
namespace {

constexpr size_t kMaxKeyFileBytes = 64 * 1024;

// The bytes of the base64 body of the PEM block that starts with the line
// `begin`, line ends and other characters skipped; "" when there is none.
std::string PemBody(std::string_view text, std::string_view begin) {
  size_t at = text.find(begin);
  if (at == std::string_view::npos) return "";
  text.remove_prefix(at + begin.size());
  text = text.substr(0, text.find("-----END"));
  std::string bytes;
  (void)Base64Decode(text, true, &bytes);  // passing over others, it cannot fail
  return bytes;
}

}  // namespace

bool IsRsaPrivateKey(std::string_view text) {
  if (text.find("-----BEGIN RSA PRIVATE KEY-----") != std::string_view::npos) return true;
  // OpenSSH's format keeps the public key in clear: "openssh-key-v1", the
  // cipher, the KDF and its options, the key count, then the public key,
  // which starts with its type as an SSH string.
  using namespace std::string_view_literals;
  const std::string openssh = PemBody(text, "-----BEGIN OPENSSH PRIVATE KEY-----");
  if (openssh.starts_with("openssh-key-v1\0"sv)) {
    return openssh.find("\0\0\0\x07ssh-rsa\0"sv) != std::string::npos;
  }
  // PKCS #8: the algorithm identifier rsaEncryption, 1.2.840.113549.1.1.1.
  const std::string pkcs8 = PemBody(text, "-----BEGIN PRIVATE KEY-----");
  return pkcs8.find("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01"sv) != std::string::npos;
}

bool IsRsaPrivateKeyFile(const std::string& path) {
  ScopedFd file(OpenRegularFile(path.c_str()));
  if (!file.valid()) return false;
  std::string text(kMaxKeyFileBytes, '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ReadSome(file.get(), text.data() + filled, text.size() - filled);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  text.resize(filled);
  return IsRsaPrivateKey(text);
}

}  // namespace postrunner
