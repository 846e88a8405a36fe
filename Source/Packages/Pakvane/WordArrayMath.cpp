#include "Packages/Pakvane/WordArrayMath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace Vexmoor::Util::WordMath {
namespace {

using Words = std::vector<uint32_t>;
using Span = std::span<const uint32_t>;

// Scratch slots of the number an operation writes into. Each caller level
// owns its own slots, so that a routine never hands its own working numbers
// to one that draws from the same ones.
enum Slot : size_t {
    kDivisor = 0,    // the normalised divisor
    kRemainder = 1,  // the running remainder of a long division
    kQuotient = 2,
    kProduct = 3,
    kPowResult = 4,
    kPowBase = 5,  // a, a^2, a^3 of the 2-bit windows in 5, 6 and 7
    kOperand = 8,  // an operand copied so that the result may alias it
    kOther = 9,
};

void TrimWords(Words* w) {
    while (!w->empty() && w->back() == 0) w->pop_back();
}

// The value: the words from the start index upward, without high zero words.
Span Digits(const Number& a) {
    if (a.start >= a.words.size()) return {};
    Span s(a.words.data() + a.start, a.words.size() - a.start);
    while (!s.empty() && s.back() == 0) s = s.first(s.size() - 1);
    return s;
}

void Store(Number* r, Span value) {
    // The value may lie inside r's own words.
    if (!value.empty() && value.data() >= r->words.data() &&
        value.data() < r->words.data() + r->words.size()) {
        const size_t from = size_t(value.data() - r->words.data());
        r->words.erase(r->words.begin(), r->words.begin() + ptrdiff_t(from));
        r->words.resize(value.size());
    } else {
        r->words.assign(value.begin(), value.end());
    }
    r->start = 0;
}

int CompareSpans(Span a, Span b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// out = a * b; out must not hold either operand.
void MulInto(Words* out, Span a, Span b) {
    if (a.empty() || b.empty()) {
        out->clear();
        return;
    }
    out->assign(a.size() + b.size(), 0);
    Words& r = *out;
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
    TrimWords(out);
}

// The words of u from its start index, compared with b: is that part >= b?
bool UpperAtLeast(const Number& u, Span b) {
    const size_t top = b.size() + u.start;
    for (size_t i = u.words.size(); i-- > top;)
        if (u.words[i]) return true;
    for (size_t i = top; i-- > u.start;) {
        uint32_t ui = i < u.words.size() ? u.words[i] : 0, bi = b[i - u.start];
        if (ui != bi) return ui > bi;
    }
    return true;
}

// The words of u from its start index, less b (that part being >= b).
void SubFromUpper(Number* u, Span b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < b.size() || borrow; ++i) {
        uint32_t& w = u->words[i + u->start];
        int64_t t = int64_t(w) - borrow - (i < b.size() ? int64_t(b[i]) : 0);
        borrow = t < 0;
        w = uint32_t(t + (borrow ? (int64_t(1) << 32) : 0));
    }
}

// out = a << k; out must not hold a.
void ShiftLeftInto(Words* out, Span a, uint32_t k) {
    if (a.empty()) {
        out->clear();
        return;
    }
    const uint32_t words = k / 32, bits = k % 32;
    out->assign(a.size() + words + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        (*out)[i + words] |= a[i] << bits;
        if (bits) (*out)[i + words + 1] |= a[i] >> (32 - bits);
    }
    TrimWords(out);
}

// out = a >> k; out must not hold a.
void ShiftRightInto(Words* out, Span a, uint32_t k) {
    const uint32_t words = k / 32, bits = k % 32;
    if (words >= a.size()) {
        out->clear();
        return;
    }
    out->assign(a.size() - words, 0);
    for (size_t i = 0; i < out->size(); ++i) {
        (*out)[i] = a[i + words] >> bits;
        if (bits && i + words + 1 < a.size()) (*out)[i] |= a[i + words + 1] << (32 - bits);
    }
    TrimWords(out);
}

// Schoolbook long division: the divisor is normalised so that its top word
// has its top bit set; each quotient word is estimated from the top two words
// of the running remainder divided by (divisor's top word + 1), which never
// overshoots, and corrected by subtracting the divisor while it still fits.
// The remainder's start index walks down one word per quotient word. The
// working numbers are the pool's; q and r (either may be null) must not be
// pool slots 0 to 2, but may hold a or b.
void DivModWith(Number& pool, Span a, Span b, Number* q, Number* r) {
    if (CompareSpans(a, b) < 0) {
        if (r) Store(r, a);
        if (q) SetZero(q);
        return;
    }
    Number& v = pool.Scratch(kDivisor);
    Number& u = pool.Scratch(kRemainder);
    Number& quotient = pool.Scratch(kQuotient);
    const uint32_t norm = uint32_t(__builtin_clz(b.back()));
    ShiftLeftInto(&v.words, b, norm);
    ShiftLeftInto(&u.words, a, norm);
    u.words.push_back(0);
    v.start = 0;
    const size_t m = v.words.size();
    const size_t n = u.words.size() - 1;
    quotient.words.assign(n - m + 1, 0);
    quotient.start = 0;
    const uint64_t top = uint64_t(v.words.back()) + 1;
    for (size_t j = n - m + 1; j-- > 0;) {
        u.start = j;
        const uint64_t head = (uint64_t(u.words[j + m]) << 32) | u.words[j + m - 1];
        uint64_t qhat = head / top;
        if (qhat > 0xFFFFFFFFull) qhat = 0xFFFFFFFFull;
        if (qhat) {
            // u -= qhat * v at the start index
            uint64_t carry = 0;
            int64_t borrow = 0;
            for (size_t i = 0; i < m; ++i) {
                uint64_t p = qhat * v.words[i] + carry;
                carry = p >> 32;
                int64_t t = int64_t(u.words[i + j]) - int64_t(uint32_t(p)) - borrow;
                borrow = t < 0;
                u.words[i + j] = uint32_t(t + (borrow ? (int64_t(1) << 32) : 0));
            }
            int64_t t = int64_t(u.words[j + m]) - int64_t(carry) - borrow;
            u.words[j + m] = uint32_t(t);
        }
        while (UpperAtLeast(u, Digits(v))) {
            SubFromUpper(&u, Digits(v));
            ++qhat;
        }
        quotient.words[j] = uint32_t(qhat);
    }
    u.start = 0;
    if (q) Store(q, Digits(quotient));
    if (r) {
        ShiftRightInto(&r->words, Digits(u), norm);
        r->start = 0;
    }
}

// r = a mod m (m not zero) with the pool's slots; r may hold a.
void ModWith(Number& pool, Span a, Span m, Number* r) {
    if (m.size() == 1) {
        uint64_t rem = 0;
        for (size_t i = a.size(); i-- > 0;) rem = ((rem << 32) | a[i]) % m[0];
        r->words.assign(1, uint32_t(rem));
        r->start = 0;
        TrimWords(&r->words);
        return;
    }
    DivModWith(pool, a, m, nullptr, r);
}

// r = a * b mod m; r may hold a or b, not a pool slot below kPowResult.
void MulModWith(Number& pool, Span a, Span b, Span m, Number* r) {
    Number& product = pool.Scratch(kProduct);
    MulInto(&product.words, a, b);
    product.start = 0;
    ModWith(pool, Digits(product), m, r);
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

Number* New() {
    return new Number;
}
void Delete(Number* a) {
    delete a;
}

void Trim(Number* a) {
    Store(a, Digits(*a));
}

void FromBytes(Number* a, const uint8_t* bytes, size_t length) {
    a->words.assign((length + 3) / 4, 0);
    a->start = 0;
    for (size_t i = 0; i < length; ++i) a->words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    TrimWords(&a->words);
}

namespace {
size_t ByteLength(Span w) {
    if (w.empty()) return 0;
    return (w.size() - 1) * 4 + (4 - size_t(__builtin_clz(w.back())) / 8);
}
void WriteBytes(Span w, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(w[i / 4] >> (8 * (i % 4)));
}
}  // namespace

void ToBytes(const Number& a, std::vector<uint8_t>* out, bool append) {
    if (!append) out->clear();
    const Span w = Digits(a);
    const size_t at = out->size(), count = ByteLength(w);
    out->resize(at + count);
    WriteBytes(w, out->data() + at, count);
}

const std::vector<uint8_t>& ToBytes(Number* a) {
    ToBytes(*a, &a->bytes);
    return a->bytes;
}

size_t ToBytes(const Number& a, uint8_t* out, size_t length) {
    const Span w = Digits(a);
    const size_t count = std::min(ByteLength(w), length);
    if (out) WriteBytes(w, out, count);
    return count;
}

bool ToBytesPadded(const Number& a, uint8_t* out, size_t length) {
    const Span w = Digits(a);
    const size_t count = ByteLength(w);
    if (count > length) return false;
    WriteBytes(w, out, count);
    std::memset(out + count, 0, length - count);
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
    const size_t count = ByteLength(Digits(a));
    std::vector<uint8_t> digits;
    for (size_t n = count; n; n /= 255) digits.insert(digits.begin(), uint8_t(n % 255));
    out->assign(digits.begin(), digits.end());
    out->push_back(0xFF);
    ToBytes(a, out, true);
}

namespace {
// The decimal digits of a, appended to out.
void AppendDecimal(const Number& a, std::string* out) {
    Number x;
    Copy(&x, a);
    if (x.words.empty()) {
        out->push_back('0');
        return;
    }
    const size_t at = out->size();
    while (!x.words.empty()) {
        uint32_t rem = 0;
        DivWord(&x, &rem, x, 1000000000u);
        for (int i = 0; i < 9; ++i, rem /= 10) out->push_back(char('0' + rem % 10));
    }
    while (out->size() > at + 1 && out->back() == '0') out->pop_back();
    std::reverse(out->begin() + ptrdiff_t(at), out->end());
}
}  // namespace

std::string ToDecimal(const Number& a) {
    std::string s;
    AppendDecimal(a, &s);
    return s;
}

const char* ToDecimal(Number* a) {
    a->text.clear();
    AppendDecimal(*a, &a->text);
    return a->text.c_str();
}

void ToDecimal(const Number& a, std::vector<char>* out) {
    std::string s;
    AppendDecimal(a, &s);
    out->insert(out->end(), s.begin(), s.end());
}

size_t ToDecimal(const Number& a, char* out, size_t size) {
    if (!out || !size) return 0;
    std::string s;
    AppendDecimal(a, &s);
    const size_t count = std::min(s.size(), size - 1);
    std::memcpy(out, s.data(), count);
    out[count] = 0;
    return count;
}

bool FromDecimal(Number* a, const char* text) {
    Number x;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        MulWide(&x, x, 10, 0);
        AddWord(&x, x, uint32_t(*p - '0'));
    }
    Store(a, Digits(x));
    return true;
}

void SetZero(Number* a) {
    a->words.clear();
    a->start = 0;
}
void SetWord(Number* a, uint32_t w) {
    a->words.assign(1, w);
    a->start = 0;
    TrimWords(&a->words);
}
void SetOne(Number* a) {
    SetWord(a, 1);
}
void SetPowerOfTwo(Number* a, uint32_t k) {
    a->words.assign(k / 32 + 1, 0);
    a->start = 0;
    a->words.back() = 1u << (k % 32);
}
void Copy(Number* a, const Number& b) {
    Store(a, Digits(b));
}

bool IsZero(const Number& a) {
    return Digits(a).empty();
}
bool IsOne(const Number& a) {
    const Span w = Digits(a);
    return w.size() == 1 && w[0] == 1;
}
bool IsOdd(const Number& a) {
    const Span w = Digits(a);
    return !w.empty() && (w[0] & 1);
}
bool IsEven(const Number& a) {
    return !IsOdd(a);
}
uint32_t BitLength(const Number& a) {
    const Span w = Digits(a);
    if (w.empty()) return 0;
    return uint32_t(w.size() - 1) * 32 + (32 - uint32_t(__builtin_clz(w.back())));
}
int Compare(const Number& a, const Number& b) {
    return CompareSpans(Digits(a), Digits(b));
}
uint32_t LowWord(const Number& a) {
    const Span w = Digits(a);
    return w.empty() ? 0 : w[0];
}

namespace {
template <typename Op>
void Logic(Number* r, const Number& a, const Number& b, Op op) {
    const Span x = Digits(a), y = Digits(b);
    Number& out = r->Scratch(kOther);
    const size_t n = std::max(x.size(), y.size());
    out.words.resize(n);
    for (size_t i = 0; i < n; ++i) out.words[i] = op(i < x.size() ? x[i] : 0, i < y.size() ? y[i] : 0);
    TrimWords(&out.words);
    Store(r, out.words);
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
    // Over the operand's own words, high zero words included.
    const Span x = a.start < a.words.size() ? Span(a.words).subspan(a.start) : Span();
    Number& out = r->Scratch(kOther);
    out.words.assign(x.begin(), x.end());
    for (auto& w : out.words) w = ~w;
    TrimWords(&out.words);
    Store(r, out.words);
}

void Add(Number* r, const Number& a, const Number& b) {
    const Span x = Digits(a), y = Digits(b);
    Number& out = r->Scratch(kOther);
    const size_t n = std::max(x.size(), y.size());
    out.words.resize(n + 1);
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t t = carry + (i < x.size() ? x[i] : 0) + (i < y.size() ? y[i] : 0);
        out.words[i] = uint32_t(t);
        carry = t >> 32;
    }
    out.words[n] = uint32_t(carry);
    TrimWords(&out.words);
    Store(r, out.words);
}

void AddWord(Number* r, const Number& a, uint32_t w) {
    const uint32_t one[1] = {w};
    Number& b = r->Scratch(kOperand);
    Store(&b, Span(one, w ? 1 : 0));
    Add(r, a, b);
}

bool Sub(Number* r, const Number& a, const Number& b) {
    if (Compare(a, b) < 0) return false;
    Number& out = r->Scratch(kOther);
    Store(&out, Digits(a));
    const Span y = Digits(b);
    if (!y.empty()) SubFromUpper(&out, y);
    TrimWords(&out.words);
    Store(r, out.words);
    return true;
}

bool SubWord(Number* r, const Number& a, uint32_t w) {
    const uint32_t one[1] = {w};
    Number& b = r->Scratch(kOperand);
    Store(&b, Span(one, w ? 1 : 0));
    return Sub(r, a, b);
}

void Square(Number* r, const Number& a) {
    Mul(r, a, a);
}
void Mul(Number* r, const Number& a, const Number& b) {
    Number& product = r->Scratch(kProduct);
    MulInto(&product.words, Digits(a), Digits(b));
    Store(r, product.words);
}
void MulWide(Number* r, const Number& a, uint32_t low, uint32_t high) {
    const uint32_t wide[2] = {low, high};
    Span b(wide, high ? 2 : (low ? 1 : 0));
    Number& product = r->Scratch(kProduct);
    MulInto(&product.words, Digits(a), b);
    Store(r, product.words);
}

void Power(Number* r, const Number& a, uint32_t e) {
    Number& result = r->Scratch(kPowResult);
    Number& base = r->Scratch(kPowBase);
    Number& product = r->Scratch(kProduct);
    Copy(&base, a);
    SetOne(&result);
    for (int bit = 31; bit >= 0; --bit) {
        MulInto(&product.words, Digits(result), Digits(result));
        Store(&result, product.words);
        if ((e >> bit) & 1) {
            MulInto(&product.words, Digits(result), Digits(base));
            Store(&result, product.words);
        }
    }
    Store(r, Digits(result));
}

bool DivWord(Number* q, uint32_t* remainder, const Number& a, uint32_t d) {
    if (d == 0) return false;
    Number& out = q->Scratch(kQuotient);
    Store(&out, Digits(a));
    uint64_t rem = 0;
    for (size_t i = out.words.size(); i-- > 0;) {
        uint64_t cur = (rem << 32) | out.words[i];
        out.words[i] = uint32_t(cur / d);
        rem = cur % d;
    }
    TrimWords(&out.words);
    Store(q, out.words);
    if (remainder) *remainder = uint32_t(rem);
    return true;
}

bool DivMod(Number* q, Number* r, const Number& a, const Number& b) {
    const Span y = Digits(b);
    if (y.empty()) return false;
    if (!q && !r) return true;
    Number& pool = q ? *q : *r;
    if (y.size() == 1) {
        const uint32_t d = y[0];
        Number& quotient = pool.Scratch(kQuotient);
        Store(&quotient, Digits(a));
        uint64_t rem = 0;
        for (size_t i = quotient.words.size(); i-- > 0;) {
            const uint64_t cur = (rem << 32) | quotient.words[i];
            quotient.words[i] = uint32_t(cur / d);
            rem = cur % d;
        }
        TrimWords(&quotient.words);
        if (q) Store(q, quotient.words);
        if (r) SetWord(r, uint32_t(rem));
        return true;
    }
    DivModWith(pool, Digits(a), y, q, r);
    return true;
}

void ShiftLeft(Number* r, const Number& a, uint32_t k) {
    Number& out = r->Scratch(kOther);
    ShiftLeftInto(&out.words, Digits(a), k);
    Store(r, out.words);
}
void ShiftRight(Number* r, const Number& a, uint32_t k) {
    Number& out = r->Scratch(kOther);
    ShiftRightInto(&out.words, Digits(a), k);
    Store(r, out.words);
}

bool MulMod(Number* r, const Number& a, const Number& b, const Number& m) {
    const Span mod = Digits(m);
    if (mod.empty()) return false;
    MulModWith(*r, Digits(a), Digits(b), mod, r);
    return true;
}

bool PowMod(Number* r, const Number& a, const Number& e, const Number& m) {
    const Span mod = Digits(m);
    if (mod.empty()) return false;
    Number& result = r->Scratch(kPowResult);
    Number* powers[4] = {nullptr, &r->Scratch(kPowBase), &r->Scratch(kPowBase + 1),
                         &r->Scratch(kPowBase + 2)};
    // Powers a, a^2, a^3 for 2-bit windows, left to right over e.
    ModWith(*r, Digits(a), mod, powers[1]);
    MulModWith(*r, Digits(*powers[1]), Digits(*powers[1]), mod, powers[2]);
    MulModWith(*r, Digits(*powers[2]), Digits(*powers[1]), mod, powers[3]);
    const uint32_t one[1] = {1};
    ModWith(*r, Span(one, 1), mod, &result);
    const Span exponent = Digits(e);
    const uint32_t bits = BitLength(e);
    const uint32_t top = (bits + 1) / 2 * 2;
    for (int32_t at = int32_t(top) - 2; at >= 0; at -= 2) {
        MulModWith(*r, Digits(result), Digits(result), mod, &result);
        MulModWith(*r, Digits(result), Digits(result), mod, &result);
        const uint32_t word = size_t(at / 32) < exponent.size() ? exponent[size_t(at / 32)] : 0;
        const uint32_t window = (word >> (at % 32)) & 3;
        if (window) MulModWith(*r, Digits(result), Digits(*powers[window]), mod, &result);
    }
    Store(r, Digits(result));
    return true;
}

void Gcd(Number* r, const Number& a, const Number& b) {
    Number& x = r->Scratch(kOperand);
    Number& y = r->Scratch(kOperand + 1);
    Number& rem = r->Scratch(kOperand + 2);
    Copy(&x, a);
    Copy(&y, b);
    while (!IsZero(y)) {
        ModWith(*r, Digits(x), Digits(y), &rem);
        std::swap(x.words, y.words);
        std::swap(y.words, rem.words);
    }
    Store(r, Digits(x));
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

namespace Vexmoor::Pakvane {

bool RsaKey::Apply(uint8_t* bytes, size_t n) {
    namespace WM = Vexmoor::Util::WordMath;
    if (WM::IsZero(modulus)) return false;
    WM::FromBytes(&value_, bytes, n);
    if (WM::IsZero(exponent))
        WM::SetOne(&value_);
    else if (!WM::PowMod(&value_, value_, exponent, modulus))
        return false;
    return WM::ToBytesPadded(value_, bytes, n);
}

}  // namespace Vexmoor::Pakvane
