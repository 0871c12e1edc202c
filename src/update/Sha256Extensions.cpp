#include "update/Sha256Extensions.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace package_crypto {
namespace {

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The compression of whole 64-byte blocks. The extensions keep the eight words as ABEF and CDGH.
__attribute__((target("sha,ssse3,sse4.1"))) void Compress(std::uint32_t state[8], const unsigned char* data,
                                                         std::size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];  // the schedule's last sixteen words, four to a slot
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        for (int group = 0; group < 16; ++group) {
            __m128i& words = w[group & 3];
            if (group >= 4) {
                // words holds W[t-16..t-13]; the others W[t-12..t-1].
                const __m128i& older = w[(group + 1) & 3];
                const __m128i& previous = w[(group + 2) & 3];
                const __m128i& last = w[(group + 3) & 3];
                words = _mm_sha256msg1_epu32(words, older);
                words = _mm_add_epi32(words, _mm_alignr_epi8(last, previous, 4));
                words = _mm_sha256msg2_epu32(words, last);
            }
            __m128i message =
                _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

}  // namespace

bool Sha256ExtensionsPresent() {
    static const bool present = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
            return false;
        }
        const bool ssse3 = (c & bit_SSSE3) != 0;
        const bool sse41 = (c & bit_SSE4_1) != 0;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
            return false;
        }
        return ssse3 && sse41 && (b & bit_SHA) != 0;
    }();
    return present;
}

void Sha256Extensions::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_length += size;
    if (m_blockFill > 0) {
        const std::size_t take = std::min(size, sizeof m_block - m_blockFill);
        std::memcpy(m_block + m_blockFill, bytes, take);
        m_blockFill += take;
        bytes += take;
        size -= take;
        if (m_blockFill < sizeof m_block) {
            return;
        }
        Compress(m_state, m_block, 1);
        m_blockFill = 0;
    }
    Compress(m_state, bytes, size / 64);
    bytes += size / 64 * 64;
    m_blockFill = size % 64;
    std::memcpy(m_block, bytes, m_blockFill);
}

void Sha256Extensions::Finish(unsigned char digest[32]) {
    const std::uint64_t bits = m_length * 8;
    unsigned char tail[128] = {0x80};
    // The 0x80 byte, zeros up to 56 modulo 64, then the length in bits, big-endian.
    const std::size_t padding = (m_blockFill < 56 ? 56 : 120) - m_blockFill;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[padding + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    Update(tail, padding + 8);
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<unsigned char>(m_state[i] >> (24 - 8 * j));
        }
    }
}

}  // namespace package_crypto
