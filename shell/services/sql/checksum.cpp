/*
 * Hashes a byte string with OpenSSL's one-shot digest call and returns the raw digest, not hex
 * text.
 */
#include "checksum.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace lumivox::shell::sql {

std::string sha384(std::string_view bytes) {
  // Sized beforehand because OpenSSL writes straight into it.
  std::string digest(48, '\0');
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_sha384(), nullptr) != 1 ||
      size != digest.size())
    throw std::runtime_error("SHA-384 digest failed");
  return digest;
}

}  // namespace lumivox::shell::sql
