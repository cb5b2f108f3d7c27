/*
 * Wraps OpenSSL's hashing, random, AES-GCM and HMAC calls in functions that return a status.
 * Streaming hashes run as Start, then Updates, then Finish, and the caller holds the library's
 * digest context in between. Both AES-GCM entry points check their arguments and then share one
 * routine, which creates and frees a cipher context for each call. The two HMAC functions share a
 * helper and differ in digest name and size.
 */
#include "host/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Owners of the library's contexts, each released with its own free call.
template <auto free_context>
struct LibraryFree {
  // The free function is part of the type, so the deleter holds no data. unique_ptr calls it only
  // for a non-null pointer.
  template <typename T>
  void operator()(T* context) const {
    free_context(context);
  }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, LibraryFree<EVP_CIPHER_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, LibraryFree<EVP_MD_CTX_free>>;

// The streaming context handed to callers is the library's own digest context.
EVP_MD_CTX* digest_context(ZvCryptoSha256Context* context) {
  // The cast holds only for a pointer that came from Zvpub_Crypto_Hash_Sha256_Start, which made it
  // from an EVP_MD_CTX.
  return reinterpret_cast<EVP_MD_CTX*>(context);
}

enum class Direction { Encrypt, Decrypt };

// Covers both directions; aes_gcm repeats none of these checks and relies on them. An empty
// message is accepted, even with null buffers, and its tag then authenticates just the AAD.
bool aes_gcm_arguments_ok(const uint8_t* in, const uint8_t* out, uint32_t length, const uint8_t* key,
                          uint32_t key_length, const uint8_t* iv, uint32_t iv_length,
                          const uint8_t* aad, uint32_t aad_length, const uint8_t* tag,
                          uint32_t tag_length) {
  if (key_length != 16 && key_length != 32) return false;
  // Refuses a null AAD with a length of 5 as well as a non-null one with a length of 0.
  if ((aad == nullptr) != (aad_length == 0)) return false;
  if (key == nullptr || iv == nullptr || iv_length == 0 || tag == nullptr) return false;
  // A GCM tag has at most 16 bytes, which is also the size of the tag copy made for decryption.
  if (tag_length == 0 || tag_length > 16) return false;
  if (length != 0 && (in == nullptr || out == nullptr)) return false;
  // The library takes these as int: a larger one would turn negative and be read as huge.
  if (length > INT_MAX || aad_length > INT_MAX || iv_length > INT_MAX) return false;
  return true;
}

// Every step runs even after an earlier one failed; the result tells whether all succeeded.
ZvStatus aes_gcm(Direction direction, const uint8_t* in, uint8_t* out, uint32_t length,
                 const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint32_t iv_length,
                 const uint8_t* aad, uint32_t aad_length, uint8_t* tag, uint32_t tag_length) {
  // Any length other than 16 selects AES-256, so the key length must already have been limited to
  // 16 or 32.
  const EVP_CIPHER* cipher = key_length == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return kzv_no_mem;
  EVP_CIPHER_CTX* c = context.get();
  const bool encrypt = direction == Direction::Encrypt;
  // The paired functions have the same signatures, so the direction is chosen once and the steps
  // below serve both.
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  const auto final = encrypt ? EVP_EncryptFinal_ex : EVP_DecryptFinal_ex;

  // The cipher is set first without key or IV, because the IV length must be in place before the
  // IV is read. The second init passes a null cipher to keep this choice.
  bool ok = init(c, cipher, nullptr, nullptr, nullptr) == 1;
  ok &= EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_length), nullptr) == 1;
  ok &= init(c, nullptr, nullptr, key, iv) == 1;
  int written = 0;
  if (aad != nullptr) {
    // A null output pointer tells the library that the input is AAD, which has to go in before the
    // message.
    ok &= update(c, nullptr, &written, aad, static_cast<int>(aad_length)) == 1;
  }
  written = 0;
  if (length > 0) ok &= update(c, out, &written, in, static_cast<int>(length)) == 1;
  if (!encrypt) {
    // The expected tag must be set before the final call, which compares it with the computed one
    // and fails on a mismatch.
    ok &= EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_length), tag) == 1;
  }
  int final_written = 0;
  // GCM leaves no bytes for the final call to write, so this block only supplies a valid output
  // pointer.
  uint8_t final_block[16];
  ok &= final(c, final_block, &final_written) == 1;
  if (encrypt) {
    // The tag exists only once the final call has run. A tag_length below 16 yields the leading
    // bytes of the full tag.
    ok &= EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_length), tag) == 1;
  }
  return ok ? kzv_ok : kzv_error;
}

}  // namespace

ZvStatus Zvpub_Crypto_Hash_Sha256(const void* data, uint32_t length, uint8_t* digest) {
  // Empty input is refused here, but Start followed directly by Finish gives the hash of an empty
  // message.
  if (length == 0 || data == nullptr || digest == nullptr) return kzv_invalid_param;
  unsigned int size = 0;
  return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 ? kzv_ok : kzv_error;
}

ZvStatus Zvpub_Crypto_Hash_Sha256_Start(ZvCryptoSha256Context** out_context) {
  if (out_context == nullptr) return kzv_invalid_param;
  *out_context = nullptr;
  DigestContext context(EVP_MD_CTX_new());
  if (!context) return kzv_no_mem;
  // On failure the local owner frees the context, and the caller is left with the null stored
  // above.
  if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return kzv_error;
  // The caller holds it from here until Zvpub_Crypto_Hash_Sha256_Finish.
  *out_context = reinterpret_cast<ZvCryptoSha256Context*>(context.release());
  return kzv_ok;
}

ZvStatus Zvpub_Crypto_Hash_Sha256_Update(ZvCryptoSha256Context* context, const void* data,
                                         uint32_t length) {
  if (context == nullptr || (data == nullptr && length != 0)) return kzv_invalid_param;
  // An empty chunk leaves the hash unchanged, so it may come with a null pointer.
  if (length == 0) return kzv_ok;
  return EVP_DigestUpdate(digest_context(context), data, length) == 1 ? kzv_ok : kzv_error;
}

ZvStatus Zvpub_Crypto_Hash_Sha256_Finish(ZvCryptoSha256Context* context, uint8_t* digest) {
  if (context == nullptr) return kzv_invalid_param;
  // Finishing ends the context's life, whatever the outcome.
  const DigestContext md(digest_context(context));
  // Tested after ownership is taken, so even this refusal frees the context and the caller must
  // not use the pointer again.
  if (digest == nullptr) return kzv_invalid_param;
  unsigned int size = 0;
  return EVP_DigestFinal_ex(md.get(), digest, &size) == 1 ? kzv_ok : kzv_error;
}

ZvStatus Zvpub_Crypto_GetRandom(uint8_t* buffer, uint32_t length) {
  if (length == 0) return kzv_ok;
  if (buffer == nullptr) return kzv_invalid_param;
  // A failed draw is reported: the buffer is then not random.
  return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? kzv_ok : kzv_error;
}

ZvStatus Zvpub_Crypto_Encrypt_AesGcm(const uint8_t* plaintext, uint8_t* ciphertext, uint32_t length,
                                     const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                     uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                     uint8_t* tag, uint32_t tag_length) {
  if (!aes_gcm_arguments_ok(plaintext, ciphertext, length, key, key_length, iv, iv_length, aad,
                            aad_length, tag, tag_length)) {
    return kzv_invalid_param;
  }
  return aes_gcm(Direction::Encrypt, plaintext, ciphertext, length, key, key_length, iv, iv_length,
                 aad, aad_length, tag, tag_length);
}

ZvStatus Zvpub_Crypto_Decrypt_AesGcm(const uint8_t* ciphertext, uint8_t* plaintext, uint32_t length,
                                     const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                     uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                     const uint8_t* tag, uint32_t tag_length) {
  if (!aes_gcm_arguments_ok(ciphertext, plaintext, length, key, key_length, iv, iv_length, aad,
                            aad_length, tag, tag_length)) {
    return kzv_invalid_param;
  }
  // The library reads the expected tag but its control call takes a writable pointer.
  uint8_t expected[16];
  // The argument check has capped tag_length at 16, so the copy fits.
  std::copy(tag, tag + tag_length, expected);
  // The library writes plaintext before the tag is verified, so output may already be in the
  // caller's buffer when this fails. The status is kept until that has been wiped.
  const ZvStatus status = aes_gcm(Direction::Decrypt, ciphertext, plaintext, length, key,
                                  key_length, iv, iv_length, aad, aad_length, expected, tag_length);
  // Plaintext whose tag did not verify may be forged: the caller never gets to read it.
  if (status != kzv_ok && length != 0) OPENSSL_cleanse(plaintext, length);
  return status;
}

namespace {

// The caller's mac buffer must have room for digest_size bytes.
ZvStatus hmac(const char* digest_name, uint32_t digest_size, const void* data, uint32_t length,
              const uint8_t* key, uint32_t key_length, uint8_t* mac) {
  if (mac == nullptr || (data == nullptr && length != 0) || (key == nullptr && key_length != 0)) {
    return kzv_invalid_param;
  }
  // Stands in for a null key or null data, which the check above allows only with length 0. The
  // library then gets a valid pointer and reads nothing from it.
  static constexpr uint8_t empty = 0;
  size_t size = 0;
  const unsigned char* result =
      EVP_Q_mac(nullptr, "HMAC", nullptr, digest_name, nullptr, key != nullptr ? key : &empty,
                key_length, static_cast<const unsigned char*>(data != nullptr ? data : &empty),
                length, mac, digest_size, &size);
  // Success also requires the full size, so a result of any other length is reported as an error.
  return result != nullptr && size == digest_size ? kzv_ok : kzv_error;
}

}  // namespace

ZvStatus Zvpub_Crypto_Sign_HmacSha256(const void* data, uint32_t length, const uint8_t* key,
                                      uint32_t key_length, uint8_t* mac) {
  return hmac("SHA256", kzv_sha256_digest_size, data, length, key, key_length, mac);
}

ZvStatus Zvpub_Crypto_Sign_HmacSha1(const void* data, uint32_t length, const uint8_t* key,
                                    uint32_t key_length, uint8_t* mac) {
  return hmac("SHA1", kzv_sha1_digest_size, data, length, key, key_length, mac);
}
