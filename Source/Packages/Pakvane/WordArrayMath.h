// Unsigned big numbers over Vexmoor::Util::WordArray (32-bit words, least
// significant first): the arithmetic the archive signatures run on. Every
// operation writes its result into its first argument, which may also be an
// operand; results carry no high zero words and start at index 0. The
// temporaries of an operation are the scratch numbers of its first argument,
// so that a number used again (the signature check's) allocates nothing after
// its first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "System/Util/ByteArray.h"

namespace Vexmoor::Util::WordMath {

using Number = Vexmoor::Util::WordArray;

inline constexpr uint64_t kDefaultRandomSeed = 0x0123456789ABCDEFull;

// An initialised zero / frees a number of New.
Number* New();
void Delete(Number* a);

void Trim(Number* a);

void FromBytes(Number* a, const uint8_t* bytes, size_t length);
// Little-endian bytes without high zero bytes; appended to `out` when asked, else it is emptied first.
void ToBytes(const Number& a, std::vector<uint8_t>* out, bool append = false);
// Into the number's own byte buffer, which the result refers to.
const std::vector<uint8_t>& ToBytes(Number* a);
// Up to `length` bytes into a caller's buffer; the count the value needs, at most `length`.
size_t ToBytes(const Number& a, uint8_t* out, size_t length);
// Exactly `length` little-endian bytes, zero-padded; false when the value does not fit.
bool ToBytesPadded(const Number& a, uint8_t* out, size_t length);
// The byte count in base-255 digits (most significant first), 0xFF, then the bytes.
size_t FromLengthPrefixed(Number* a, const uint8_t* bytes, size_t length);
void ToLengthPrefixed(const Number& a, std::vector<uint8_t>* out);
std::string ToDecimal(const Number& a);
// Into the number's own text buffer, which the result refers to.
const char* ToDecimal(Number* a);
// Appended to `out` (no terminating zero).
void ToDecimal(const Number& a, std::vector<char>* out);
// Into a caller's buffer of `size` bytes with a terminating zero; the digits written.
size_t ToDecimal(const Number& a, char* out, size_t size);
bool FromDecimal(Number* a, const char* text);

void SetZero(Number* a);
void SetWord(Number* a, uint32_t w);
void SetOne(Number* a);
void SetPowerOfTwo(Number* a, uint32_t k);
void Copy(Number* a, const Number& b);

bool IsZero(const Number& a);
bool IsOne(const Number& a);
bool IsOdd(const Number& a);
bool IsEven(const Number& a);
uint32_t BitLength(const Number& a);
int Compare(const Number& a, const Number& b);
uint32_t LowWord(const Number& a);

void And(Number* r, const Number& a, const Number& b);
void Or(Number* r, const Number& a, const Number& b);
void Xor(Number* r, const Number& a, const Number& b);
void Not(Number* r, const Number& a);

void Add(Number* r, const Number& a, const Number& b);
void AddWord(Number* r, const Number& a, uint32_t w);
// a - b for a >= b (false, r unchanged, otherwise).
bool Sub(Number* r, const Number& a, const Number& b);
bool SubWord(Number* r, const Number& a, uint32_t w);
void Square(Number* r, const Number& a);
void Mul(Number* r, const Number& a, const Number& b);
void MulWide(Number* r, const Number& a, uint32_t low, uint32_t high);
void Power(Number* r, const Number& a, uint32_t e);
// Quotient and remainder; false for a zero divisor.
bool DivWord(Number* q, uint32_t* remainder, const Number& a, uint32_t d);
bool DivMod(Number* q, Number* r, const Number& a, const Number& b);
void ShiftLeft(Number* r, const Number& a, uint32_t k);
void ShiftRight(Number* r, const Number& a, uint32_t k);
bool MulMod(Number* r, const Number& a, const Number& b, const Number& m);
// a^e mod m (1 for e = 0 when m > 1); false for m = 0.
bool PowMod(Number* r, const Number& a, const Number& e, const Number& m);
void Gcd(Number* r, const Number& a, const Number& b);
// False when a has no inverse modulo m.
bool ModInverse(Number* r, const Number& a, const Number& m);
// A value below `bound` from the multiply-with-carry generator; `state`
// (64 bits, two words) is the caller's and is advanced.
void Random(Number* r, const Number& bound, Number* state);
bool IsProbablePrime(const Number& a);
// A probable prime of `bits` bits from the start value, with gcd(p - 1, e) = 1 unless e is 1.
void MakePrime(Number* p, const Number& start, uint32_t bits, const Number& e);

}  // namespace Vexmoor::Util::WordMath

namespace Vexmoor::Pakvane {

// A public or private key: {modulus, exponent}.
struct RsaKey {
    Vexmoor::Util::WordArray modulus;
    Vexmoor::Util::WordArray exponent;

    // Reads the n little-endian bytes as x, writes x^e mod m back as n
    // little-endian bytes, zero-padded (1 for a zero exponent). False, the
    // bytes unchanged, for a zero modulus or a result that does not fit n.
    bool Apply(uint8_t* bytes, size_t n);

private:
    Vexmoor::Util::WordArray value_;  // the number worked on; its scratch is kept between calls
};

}  // namespace Vexmoor::Pakvane
