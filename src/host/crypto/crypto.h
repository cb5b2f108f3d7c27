#pragma once
// SHA-256 (one-shot and streaming), AES-GCM, HMAC-SHA256 and random bytes over OpenSSL 3's
// EVP interfaces. Statuses: 0 success, 1 bad argument, 2 no memory, 3 the library failed.

#include <cstdint>

#include "base/status.h"

inline constexpr uint32_t kzv_sha256_digest_size = 32;

// A streaming SHA-256 context; freed only by Zvpub_Crypto_Hash_Sha256_Finish.
struct ZvCryptoSha256Context;

// kzv_invalid_param when the length is 0 or a pointer is null.
ZvStatus Zvpub_Crypto_Hash_Sha256(const void* data, uint32_t length, uint8_t* digest);
ZvStatus Zvpub_Crypto_Hash_Sha256_Start(ZvCryptoSha256Context** out_context);
ZvStatus Zvpub_Crypto_Hash_Sha256_Update(ZvCryptoSha256Context* context, const void* data,
                                         uint32_t length);
ZvStatus Zvpub_Crypto_Hash_Sha256_Finish(ZvCryptoSha256Context* context, uint8_t* digest);

// kzv_error when the random source fails.
ZvStatus Zvpub_Crypto_GetRandom(uint8_t* buffer, uint32_t length);

// AES-128-GCM (key length 16) or AES-256-GCM (32). The AAD pointer and length must be both
// absent or both present. The output has the input's length.
ZvStatus Zvpub_Crypto_Encrypt_AesGcm(const uint8_t* plaintext, uint8_t* ciphertext, uint32_t length,
                                     const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                     uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                     uint8_t* tag, uint32_t tag_length);
// The inverse; a tag that does not verify gives kzv_error and an output of zeros.
ZvStatus Zvpub_Crypto_Decrypt_AesGcm(const uint8_t* ciphertext, uint8_t* plaintext, uint32_t length,
                                     const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                                     uint32_t iv_length, const uint8_t* aad, uint32_t aad_length,
                                     const uint8_t* tag, uint32_t tag_length);

ZvStatus Zvpub_Crypto_Sign_HmacSha256(const void* data, uint32_t length, const uint8_t* key,
                                      uint32_t key_length, uint8_t* mac);
inline constexpr uint32_t kzv_sha1_digest_size = 20;
// HMAC-SHA1 into 20 bytes, for keys made for that hash.
ZvStatus Zvpub_Crypto_Sign_HmacSha1(const void* data, uint32_t length, const uint8_t* key,
                                    uint32_t key_length, uint8_t* mac);
