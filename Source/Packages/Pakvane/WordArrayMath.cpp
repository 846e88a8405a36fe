#include "Packages/Pakvane/WordArrayMath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vexmoor::Util::WordMath {
namespace {

using Words = std::vector<uint32_t>;

void TrimWords(Words* w) {
    while (!w->empty() && w->back() == 0) w->pop_back();
}

int CompareWords(const Words& a, const Words& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Words MulWords(const Words& a, const Words& b) {
    if (a.empty() || b.empty()) return {};
    Words r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        for (size_t j = 0; j < b.size(); ++j) {
            uint64_t t = ai * b[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        size_t k = i + b.size();
        while (carry) {
            uint64_t t = uint64_t(r[k]) + carry;
            r[k++] = uint32_t(t);
            carry = t >> 32;
        }
    }
    TrimWords(&r);
    return r;
}

// a -= b << (32 * shift), for a >= that.
void SubShifted(Words* a, const Words& b, size_t shift) {
    int64_t borrow = 0;
    for (size_t i = 0; i < b.size() || borrow; ++i) {
        int64_t t = int64_t((*a)[i + shift]) - borrow - (i < b.size() ? int64_t(b[i]) : 0);
        borrow = t < 0;
        (*a)[i + shift] = uint32_t(t + (borrow ? (int64_t(1) << 32) : 0));
    }
}

// Is a >= b << (32 * shift)?
bool GreaterEqualShifted(const Words& a, const Words& b, size_t shift) {
    size_t top = b.size() + shift;
    for (size_t i = a.size(); i-- > top;)
        if (a[i]) return true;
    for (size_t i = top; i-- > shift;) {
        uint32_t ai = i < a.size() ? a[i] : 0, bi = b[i - shift];
        if (ai != bi) return ai > bi;
    }
    return true;
}

Words ShiftLeftWords(const Words& a, uint32_t k) {
    if (a.empty()) return {};
    const uint32_t words = k / 32, bits = k % 32;
    Words r(a.size() + words + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        r[i + words] |= a[i] << bits;
        if (bits) r[i + words + 1] |= a[i] >> (32 - bits);
    }
    TrimWords(&r);
    return r;
}

Words ShiftRightWords(const Words& a, uint32_t k) {
    const uint32_t words = k / 32, bits = k % 32;
    if (words >= a.size()) return {};
    Words r(a.size() - words, 0);
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = a[i + words] >> bits;
        if (bits && i + words + 1 < a.size()) r[i] |= a[i + words + 1] << (32 - bits);
    }
    TrimWords(&r);
    return r;
}

// Schoolbook long division: the divisor is normalised so that its top word
// has its top bit set; each quotient word is estimated from the top two words
// of the running remainder divided by (divisor's top word + 1), which never
// overshoots, and corrected by subtracting the divisor while it still fits.
void DivModWords(const Words& a, const Words& b, Words* q, Words* r) {
    if (CompareWords(a, b) < 0) {
        *q = {};
        *r = a;
        return;
    }
    const uint32_t norm = uint32_t(__builtin_clz(b.back()));
    Words v = ShiftLeftWords(b, norm);
    Words u = ShiftLeftWords(a, norm);
    u.push_back(0);
    const size_t m = v.size();
    const size_t n = u.size() - 1;
    Words quotient(n - m + 1, 0);
    const uint64_t top = uint64_t(v.back()) + 1;
    for (size_t j = n - m + 1; j-- > 0;) {
        const uint64_t head = (uint64_t(u[j + m]) << 32) | u[j + m - 1];
        uint64_t qhat = head / top;
        if (qhat > 0xFFFFFFFFull) qhat = 0xFFFFFFFFull;
        if (qhat) {
            // u -= qhat * v << j
            uint64_t carry = 0;
            int64_t borrow = 0;
            for (size_t i = 0; i < m; ++i) {
                uint64_t p = qhat * v[i] + carry;
                carry = p >> 32;
                int64_t t = int64_t(u[i + j]) - int64_t(uint32_t(p)) - borrow;
                borrow = t < 0;
                u[i + j] = uint32_t(t + (borrow ? (int64_t(1) << 32) : 0));
            }
            int64_t t = int64_t(u[j + m]) - int64_t(carry) - borrow;
            u[j + m] = uint32_t(t);
        }
        while (GreaterEqualShifted(u, v, j)) {
            SubShifted(&u, v, j);
            ++qhat;
        }
        quotient[j] = uint32_t(qhat);
    }
    TrimWords(&quotient);
    TrimWords(&u);
    *q = quotient;
    *r = ShiftRightWords(u, norm);
}

const uint16_t kSmallPrimes[] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,   61,   67,   71,
    73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151,  157,  163,  167,
    173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257,  263,  269,  271,
    277, 281, 283, 293, 307, 311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373,  379,  383,  389,
    397, 401, 409, 419, 421, 431, 433, 439, 443, 449, 457, 461, 463, 467, 479, 487,  491,  499,  503,
    509, 521, 523, 541, 547, 557, 563, 569, 571, 577, 587, 593, 599, 601, 607, 613,  617,  619,  631,
    641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701, 709, 719, 727, 733, 739,  743,  751,  757,
    761, 769, 773, 787, 797, 809, 811, 821, 823, 827, 829, 839, 853, 857, 859, 863,  877,  881,  883,
    887, 907, 911, 919, 929, 937, 941, 947, 953, 967, 971, 977, 983, 991, 997, 1009, 1013, 1019, 1021};
static_assert(sizeof kSmallPrimes / sizeof kSmallPrimes[0] == 171);

}  // namespace

void Trim(Number* a) {
    TrimWords(&a->words);
}

void FromBytes(Number* a, const uint8_t* bytes, size_t length) {
    Words w((length + 3) / 4, 0);
    for (size_t i = 0; i < length; ++i) w[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    TrimWords(&w);
    a->words = std::move(w);
}

void ToBytes(const Number& a, std::vector<uint8_t>* out, bool append) {
    if (!append) out->clear();
    Words w = a.words;
    TrimWords(&w);
    std::vector<uint8_t> bytes;
    for (uint32_t x : w)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(x >> (8 * i)));
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    out->insert(out->end(), bytes.begin(), bytes.end());
}

bool ToBytesPadded(const Number& a, uint8_t* out, size_t length) {
    std::vector<uint8_t> bytes;
    ToBytes(a, &bytes);
    if (bytes.size() > length) return false;
    std::memset(out, 0, length);
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return true;
}

size_t FromLengthPrefixed(Number* a, const uint8_t* bytes, size_t length) {
    uint64_t count = 0;
    size_t i = 0;
    while (i < length && bytes[i] != 0xFF) {
        count = count * 255 + bytes[i++];
        if (count > (uint64_t(1) << 40)) break;
    }
    if (i < length) ++i;  // the 0xFF
    const size_t take = size_t(std::min<uint64_t>(count, length - i));
    FromBytes(a, bytes + i, take);
    return i + take;
}

void ToLengthPrefixed(const Number& a, std::vector<uint8_t>* out) {
    std::vector<uint8_t> bytes;
    ToBytes(a, &bytes);
    std::vector<uint8_t> digits;
    for (size_t n = bytes.size(); n; n /= 255) digits.insert(digits.begin(), uint8_t(n % 255));
    out->assign(digits.begin(), digits.end());
    out->push_back(0xFF);
    out->insert(out->end(), bytes.begin(), bytes.end());
}

std::string ToDecimal(const Number& a) {
    Number x = a;
    Trim(&x);
    if (x.words.empty()) return "0";
    std::string s;
    while (!x.words.empty()) {
        uint32_t rem = 0;
        DivWord(&x, &rem, x, 1000000000u);
        char part[16];
        std::snprintf(part, sizeof part, "%09u", rem);
        s.insert(0, part);
    }
    size_t nz = s.find_first_not_of('0');
    return s.substr(nz);
}

bool FromDecimal(Number* a, const char* text) {
    Number x;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        MulWide(&x, x, 10, 0);
        AddWord(&x, x, uint32_t(*p - '0'));
    }
    *a = x;
    return true;
}

void SetZero(Number* a) {
    a->words.clear();
}
void SetWord(Number* a, uint32_t w) {
    a->words.assign(1, w);
    Trim(a);
}
void SetOne(Number* a) {
    SetWord(a, 1);
}
void SetPowerOfTwo(Number* a, uint32_t k) {
    a->words.assign(k / 32 + 1, 0);
    a->words.back() = 1u << (k % 32);
}
void Copy(Number* a, const Number& b) {
    a->words = b.words;
    Trim(a);
}

bool IsZero(const Number& a) {
    for (uint32_t w : a.words)
        if (w) return false;
    return true;
}
bool IsOne(const Number& a) {
    Number x = a;
    Trim(&x);
    return x.words.size() == 1 && x.words[0] == 1;
}
bool IsOdd(const Number& a) {
    return !a.words.empty() && (a.words[0] & 1);
}
bool IsEven(const Number& a) {
    return !IsOdd(a);
}
uint32_t BitLength(const Number& a) {
    Words w = a.words;
    TrimWords(&w);
    if (w.empty()) return 0;
    return uint32_t(w.size() - 1) * 32 + (32 - uint32_t(__builtin_clz(w.back())));
}
int Compare(const Number& a, const Number& b) {
    Words x = a.words, y = b.words;
    TrimWords(&x);
    TrimWords(&y);
    return CompareWords(x, y);
}
uint32_t LowWord(const Number& a) {
    return a.words.empty() ? 0 : a.words[0];
}

namespace {
template <typename Op>
void Logic(Number* r, const Number& a, const Number& b, Op op) {
    const size_t n = std::max(a.words.size(), b.words.size());
    Words w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = op(i < a.words.size() ? a.words[i] : 0, i < b.words.size() ? b.words[i] : 0);
    TrimWords(&w);
    r->words = std::move(w);
}
}  // namespace

void And(Number* r, const Number& a, const Number& b) {
    Logic(r, a, b, [](uint32_t x, uint32_t y) { return x & y; });
}
void Or(Number* r, const Number& a, const Number& b) {
    Logic(r, a, b, [](uint32_t x, uint32_t y) { return x | y; });
}
void Xor(Number* r, const Number& a, const Number& b) {
    Logic(r, a, b, [](uint32_t x, uint32_t y) { return x ^ y; });
}
void Not(Number* r, const Number& a) {
    Words w = a.words;
    for (auto& x : w) x = ~x;
    TrimWords(&w);
    r->words = std::move(w);
}

void Add(Number* r, const Number& a, const Number& b) {
    const size_t n = std::max(a.words.size(), b.words.size());
    Words w(n + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t t = carry + (i < a.words.size() ? a.words[i] : 0) + (i < b.words.size() ? b.words[i] : 0);
        w[i] = uint32_t(t);
        carry = t >> 32;
    }
    w[n] = uint32_t(carry);
    TrimWords(&w);
    r->words = std::move(w);
}

void AddWord(Number* r, const Number& a, uint32_t w) {
    Number b;
    SetWord(&b, w);
    Add(r, a, b);
}

bool Sub(Number* r, const Number& a, const Number& b) {
    if (Compare(a, b) < 0) return false;
    Words w = a.words;
    TrimWords(&w);
    Words y = b.words;
    TrimWords(&y);
    if (!y.empty()) SubShifted(&w, y, 0);
    TrimWords(&w);
    r->words = std::move(w);
    return true;
}

bool SubWord(Number* r, const Number& a, uint32_t w) {
    Number b;
    SetWord(&b, w);
    return Sub(r, a, b);
}

void Square(Number* r, const Number& a) {
    r->words = MulWords(a.words, a.words);
}
void Mul(Number* r, const Number& a, const Number& b) {
    r->words = MulWords(a.words, b.words);
}
void MulWide(Number* r, const Number& a, uint32_t low, uint32_t high) {
    Words b = {low, high};
    TrimWords(&b);
    Words x = a.words;
    TrimWords(&x);
    r->words = MulWords(x, b);
}

void Power(Number* r, const Number& a, uint32_t e) {
    Number result;
    SetOne(&result);
    for (int bit = 31; bit >= 0; --bit) {
        Square(&result, result);
        if ((e >> bit) & 1) Mul(&result, result, a);
    }
    *r = result;
}

bool DivWord(Number* q, uint32_t* remainder, const Number& a, uint32_t d) {
    if (d == 0) return false;
    Words w = a.words;
    TrimWords(&w);
    uint64_t rem = 0;
    for (size_t i = w.size(); i-- > 0;) {
        uint64_t cur = (rem << 32) | w[i];
        w[i] = uint32_t(cur / d);
        rem = cur % d;
    }
    TrimWords(&w);
    q->words = std::move(w);
    if (remainder) *remainder = uint32_t(rem);
    return true;
}

bool DivMod(Number* q, Number* r, const Number& a, const Number& b) {
    Words x = a.words, y = b.words;
    TrimWords(&x);
    TrimWords(&y);
    if (y.empty()) return false;
    if (y.size() == 1) {
        uint32_t rem = 0;
        Number quotient;
        DivWord(&quotient, &rem, a, y[0]);
        if (q) *q = quotient;
        if (r) SetWord(r, rem);
        return true;
    }
    Words qw, rw;
    DivModWords(x, y, &qw, &rw);
    if (q) q->words = std::move(qw);
    if (r) r->words = std::move(rw);
    return true;
}

void ShiftLeft(Number* r, const Number& a, uint32_t k) {
    r->words = ShiftLeftWords(a.words, k);
}
void ShiftRight(Number* r, const Number& a, uint32_t k) {
    r->words = ShiftRightWords(a.words, k);
}

bool MulMod(Number* r, const Number& a, const Number& b, const Number& m) {
    Number p;
    Mul(&p, a, b);
    return DivMod(nullptr, r, p, m);
}

bool PowMod(Number* r, const Number& a, const Number& e, const Number& m) {
    if (IsZero(m)) return false;
    Number base;
    if (!DivMod(nullptr, &base, a, m)) return false;
    // Powers a, a^2, a^3 for 2-bit windows, left to right over e.
    Number powers[4];
    SetOne(&powers[0]);
    DivMod(nullptr, &powers[0], powers[0], m);
    powers[1] = base;
    MulMod(&powers[2], base, base, m);
    MulMod(&powers[3], powers[2], base, m);
    Number result = powers[0];
    const uint32_t bits = BitLength(e);
    const uint32_t top = (bits + 1) / 2 * 2;
    for (int32_t at = int32_t(top) - 2; at >= 0; at -= 2) {
        MulMod(&result, result, result, m);
        MulMod(&result, result, result, m);
        const uint32_t word = size_t(at / 32) < e.words.size() ? e.words[size_t(at / 32)] : 0;
        const uint32_t window = (word >> (at % 32)) & 3;
        if (window) MulMod(&result, result, powers[window], m);
    }
    *r = result;
    return true;
}

void Gcd(Number* r, const Number& a, const Number& b) {
    Number x = a, y = b;
    Trim(&x);
    Trim(&y);
    while (!IsZero(y)) {
        Number rem;
        DivMod(nullptr, &rem, x, y);
        x = y;
        y = rem;
    }
    *r = x;
}

bool ModInverse(Number* r, const Number& a, const Number& m) {
    // Extended Euclid with the coefficients kept below m: t0 + t1 * k (mod m).
    if (IsZero(m)) return false;
    Number r0 = m, r1;
    DivMod(nullptr, &r1, a, m);
    Number t0, t1;
    SetZero(&t0);
    SetOne(&t1);
    while (!IsZero(r1)) {
        Number q, rem;
        DivMod(&q, &rem, r0, r1);
        // t2 = t0 - q * t1 (mod m)
        Number qt;
        MulMod(&qt, q, t1, m);
        Number t2;
        if (Compare(t0, qt) >= 0) {
            Sub(&t2, t0, qt);
        } else {
            Number diff;
            Sub(&diff, qt, t0);
            Sub(&t2, m, diff);
        }
        t0 = t1;
        t1 = t2;
        r0 = r1;
        r1 = rem;
    }
    if (!IsOne(r0)) return false;
    DivMod(nullptr, r, t0, m);
    return true;
}

void Random(Number* r, const Number& bound, Number* state) {
    if (state->words.size() < 2)
        state->words = {uint32_t(kDefaultRandomSeed), uint32_t(kDefaultRandomSeed >> 32)};
    uint64_t s = uint64_t(state->words[0]) | uint64_t(state->words[1]) << 32;
    const unsigned __int128 M = (unsigned __int128)36969 << 32 | 18000;
    Number result;
    Number b = bound;
    Trim(&b);
    for (size_t i = 0; i < b.words.size(); ++i) {
        const unsigned __int128 sm = (unsigned __int128)s * M;
        s = uint64_t(sm + (sm >> 16));
        ShiftLeft(&result, result, 32);
        Number add;
        const unsigned __int128 v = (unsigned __int128)s + (s >> 32);
        add.words = {uint32_t(v), uint32_t(v >> 32), uint32_t(v >> 64)};
        Trim(&add);
        Add(&result, result, add);
    }
    state->words = {uint32_t(s), uint32_t(s >> 32)};
    if (IsZero(b)) {
        SetZero(r);
        return;
    }
    DivMod(nullptr, r, result, b);
}

bool IsProbablePrime(const Number& a) {
    if (IsZero(a) || IsEven(a)) return false;
    for (uint16_t p : kSmallPrimes) {
        Number small;
        SetWord(&small, p);
        if (Compare(a, small) == 0) return true;
        uint32_t rem = 0;
        Number q;
        DivWord(&q, &rem, a, p);
        if (rem == 0) return false;
    }
    // Miller-Rabin: a - 1 = d * 2^s.
    Number one, minusOne, d;
    SetOne(&one);
    Sub(&minusOne, a, one);
    d = minusOne;
    uint32_t s = 0;
    while (IsEven(d)) {
        ShiftRight(&d, d, 1);
        ++s;
    }
    for (uint32_t base : {3u, 5u, 7u, 11u, 13u, 17u}) {
        Number b;
        SetWord(&b, base);
        if (Compare(b, a) >= 0) break;
        Number x;
        PowMod(&x, b, d, a);
        if (IsOne(x) || Compare(x, minusOne) == 0) continue;
        bool witness = true;
        for (uint32_t i = 1; i < s && witness; ++i) {
            MulMod(&x, x, x, a);
            if (Compare(x, minusOne) == 0) witness = false;
        }
        if (witness) return false;
    }
    Number two, f;
    SetWord(&two, 2);
    PowMod(&f, two, a, a);
    return Compare(f, two) == 0;
}

void MakePrime(Number* p, const Number& start, uint32_t bits, const Number& e) {
    if (bits < 3) bits = 3;
    Number quarter, half, top, x;
    SetPowerOfTwo(&quarter, bits - 2);
    SetPowerOfTwo(&half, bits - 1);
    SetPowerOfTwo(&top, bits);
    DivMod(nullptr, &x, start, quarter);
    Add(&x, x, half);
    Add(&x, x, quarter);
    if (IsEven(x)) AddWord(&x, x, 1);
    Number limit;
    SubWord(&limit, top, 2);
    Number one;
    SetOne(&one);
    for (;;) {
        if (IsProbablePrime(x)) {
            if (IsOne(e)) break;
            Number pm1, g;
            Sub(&pm1, x, one);
            Gcd(&g, pm1, e);
            if (IsOne(g)) break;
        }
        AddWord(&x, x, 2);
        if (Compare(x, limit) > 0) Sub(&x, x, quarter);
    }
    *p = x;
}

}  // namespace Vexmoor::Util::WordMath
