/*
 * Turns outgoing calls into bytes and received bytes into Message values. Writer pads relative to
 * the start of its own buffer, so MethodCall builds the body apart from the header and joins the
 * two at a multiple of 8, where the body's padding still holds. For input, MessageLength tells how
 * many bytes to gather, ParseMessage takes exactly those, and VariantBoolean, StringBody or
 * ChangedBooleans then reads the body if its signature fits. Reader is the cursor ParseMessage and
 * those three share; a failed read may leave it partway, so they give up at the first failure.
 */
#include "platform/linux/accessibility/dbus_message.h"

namespace backend::dbus {
namespace {

// The header fields' codes on the wire.
enum Field : std::uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSignature = 8,
};

constexpr std::size_t kFixedHeader = 16;   // up to and with the fields' length
// Skip and SingleType each count their own depth against this, which bounds their recursion
// however deeply the input nests.
constexpr int kMostDepth = 32;             // of containers in one value, as the bus allows
constexpr std::size_t kMostSignature = 255;

// --- Writing

class Writer {
 public:
  std::string data;

  // Offsets count from the start of `data`, so a buffer that is appended to another keeps its
  // alignment only if it lands on a multiple of 8, the largest alignment used.
  void Align(std::size_t to) {
    while (data.size() % to != 0) data.push_back('\0');
  }
  void Byte(std::uint8_t value) { data.push_back(static_cast<char>(value)); }
  void Uint32(std::uint32_t value) {
    Align(4);
    // Low byte first, to agree with the 'l' that MethodCall puts in front: 0x0110 goes out as 10
    // 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(value >> shift));
  }
  // The length leaves out the closing nul: "ab" takes 4 + 2 + 1 = 7 bytes, and a string after it
  // starts with one byte of padding.
  void String(std::string_view text) {
    Uint32(static_cast<std::uint32_t>(text.size()));
    data.append(text);
    data.push_back('\0');
  }
  void Signature(std::string_view signature) {
    Byte(static_cast<std::uint8_t>(signature.size()));
    data.append(signature);
    data.push_back('\0');
  }
  // One header field: (code, variant of `type` holding `text`).
  void TextField(Field code, char type, std::string_view text) {
    // Fields are structs and so start on multiples of 8. The code and the one-letter signature
    // then fill 4 bytes, which leaves a string's length aligned without padding.
    Align(8);
    Byte(code);
    Signature(std::string_view(&type, 1));
    if (type == 'g') Signature(text);
    else String(text);
  }
  // Overwrites four bytes already written, with no alignment and no growth; `at + 4` must lie
  // within `data`.
  void PutUint32At(std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) data[at++] = static_cast<char>(value >> shift);
  }
};

// --- Reading

class Reader {
 public:
  // Holds a view, not a copy: `data` must outlive the reader and the text it returns. `at` must
  // not be past the end, because the bounds checks subtract at_ from the size and would wrap
  // around.
  Reader(std::string_view data, bool bigEndian, std::size_t at = 0) : data_(data), bigEndian_(bigEndian), at_(at) {}
  std::size_t at() const { return at_; }
  bool AtEnd() const { return at_ == data_.size(); }

  bool Align(std::size_t to) {
    // Rounds up to the next multiple: at 13 with `to` 8, (13 + 7) / 8 * 8 = 16, so three bytes are
    // checked and stepped over.
    const std::size_t padded = (at_ + to - 1) / to * to;
    if (padded > data_.size()) return false;
    for (; at_ < padded; ++at_)
      if (data_[at_] != '\0') return false;  // padding is zeros
    return true;
  }
  std::optional<std::uint64_t> Number(std::size_t size) {
    // Align comes first because numbers lie on multiples of their own size, and the room left has
    // to be measured after the padding.
    if (!Align(size) || data_.size() - at_ < size) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Takes the most significant byte first in either order: the lowest offset when big-endian,
      // the highest when little-endian.
      const auto byte = static_cast<unsigned char>(data_[at_ + (bigEndian_ ? i : size - 1 - i)]);
      value = value << 8 | byte;
    }
    at_ += size;
    return value;
  }
  std::optional<std::uint32_t> Uint32() {
    const auto value = Number(4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  std::optional<std::uint8_t> Byte() {
    if (at_ >= data_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(data_[at_++]);
  }
  // A string or an object path: its length, its bytes, a nul; none inside.
  std::optional<std::string_view> String() {
    const auto length = Uint32();
    if (!length) return std::nullopt;
    return Text(*length);
  }
  // Unlike a string, a signature has a one-byte length and thus no padding before it.
  std::optional<std::string_view> Signature() {
    const auto length = Byte();
    if (!length) return std::nullopt;
    return Text(*length);
  }
  std::optional<bool> Boolean() {
    const auto value = Uint32();
    if (!value || *value > 1) return std::nullopt;
    return *value == 1;
  }

  // Steps over one value of the single complete type `type`.
  bool Skip(std::string_view type, int depth = 0) {
    if (type.empty() || depth > kMostDepth) return false;
    switch (type[0]) {
      case 'y': return Byte().has_value();
      case 'b': return Boolean().has_value();
      case 'n': case 'q': return Number(2).has_value();
      case 'i': case 'u': case 'h': return Number(4).has_value();
      case 'x': case 't': case 'd': return Number(8).has_value();
      case 's': case 'o': return String().has_value();
      case 'g': return Signature().has_value();
      case 'v': {
        const auto inner = Signature();
        // The variant's signature comes from the data, not from the checked outer type, so it has
        // to be checked here: "s" passes, while "ss" holds two types and fails.
        return inner && !inner->empty() && SingleType(*inner) == inner->size() && Skip(*inner, depth + 1);
      }
      case 'a': {
        const std::string_view element = type.substr(1);
        const auto length = Uint32();
        // The length doesn't count the padding before the first element, so that is stepped over
        // before the end is worked out. It is there even for an empty array.
        if (!length || *length > (1u << 26) || !Align(Alignment(element))) return false;
        if (data_.size() - at_ < *length) return false;
        const std::size_t end = at_ + *length;
        while (at_ < end)
          if (!Skip(element, depth + 1)) return false;
        // An element may read beyond `end` while still inside the data; the array is good only if
        // its last element stops exactly there.
        return at_ == end;
      }
      case '(': case '{': {
        // Structs and dictionary entries start on multiples of 8 whatever their members are.
        if (!Align(8)) return false;
        // The members, each a single complete type, up to the closing bracket.
        for (std::size_t member = 1; member + 1 < type.size();) {
          const std::size_t length = SingleType(type.substr(member));
          if (length == 0 || !Skip(type.substr(member, length), depth + 1)) return false;
          member += length;
        }
        return true;
      }
      default: return false;
    }
  }

  // How long the single complete type that `signature` starts with is; 0
  // where it starts with none.
  static std::size_t SingleType(std::string_view signature, int depth = 0) {
    if (signature.empty() || depth > kMostDepth) return 0;
    switch (signature[0]) {
      case 'y': case 'b': case 'n': case 'q': case 'i': case 'u': case 'x': case 't':
      case 'd': case 'h': case 's': case 'o': case 'g': case 'v':
        return 1;
      case 'a': {
        const std::size_t element = SingleType(signature.substr(1), depth + 1);
        return element == 0 ? 0 : element + 1;
      }
      case '(': case '{': {
        const char close = signature[0] == '(' ? ')' : '}';
        std::size_t at = 1;
        int members = 0;
        while (at < signature.size() && signature[at] != close) {
          // A dictionary entry's key is a basic type.
          if (close == '}' && members == 0 && std::string_view("ybnqiuxtdhsog").find(signature[at]) == std::string_view::npos)
            return 0;
          const std::size_t member = SingleType(signature.substr(at), depth + 1);
          if (member == 0) return 0;
          at += member;
          ++members;
        }
        // Refuses a bracket that never closes, an empty struct "()", and an entry without exactly
        // a key and a value, such as "{s}".
        if (at >= signature.size() || members == 0 || (close == '}' && members != 2)) return 0;
        return at + 1;
      }
      default: return 0;
    }
  }

 private:
  // An array counts as 4 because it starts with its 32-bit length; its elements' own alignment
  // comes after that. A variant starts with a signature and needs none.
  static std::size_t Alignment(std::string_view type) {
    if (type.empty()) return 1;
    switch (type[0]) {
      case 'n': case 'q': return 2;
      case 'b': case 'i': case 'u': case 'h': case 's': case 'o': case 'a': return 4;
      case 'x': case 't': case 'd': case '(': case '{': return 8;
      default: return 1;  // y, g, v
    }
  }
  std::optional<std::string_view> Text(std::size_t length) {
    // `<=` keeps a byte for the nul: a length of 3 needs 4 bytes left. It also has to be tested
    // before the nul is looked up at that offset.
    if (data_.size() - at_ <= length || data_[at_ + length] != '\0') return std::nullopt;
    const std::string_view text = data_.substr(at_, length);
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    at_ += length + 1;
    return text;
  }

  std::string_view data_;
  bool bigEndian_;
  std::size_t at_ = 0;
};

}  // namespace

std::string MethodCall(std::uint32_t serial, std::string_view destination, std::string_view path,
                       std::string_view interface, std::string_view member,
                       std::initializer_list<std::string_view> arguments) {
  Writer body;
  std::string signature;
  // Each argument adds one 's', so two arguments give "ss"; with none, the signature field is left
  // out and the body is empty.
  for (std::string_view argument : arguments) {
    body.String(argument);
    signature.push_back('s');
  }
  Writer message;
  message.Byte('l');
  message.Byte(static_cast<std::uint8_t>(MessageType::MethodCall));
  message.Byte(0);  // flags: a reply is wanted, the service may be started
  message.Byte(1);  // the protocol's version
  message.Uint32(static_cast<std::uint32_t>(body.data.size()));
  message.Uint32(serial);
  message.Uint32(0);  // the fields' length, set below
  const std::size_t fields = message.data.size();
  message.TextField(kPath, 'o', path);
  message.TextField(kInterface, 's', interface);
  message.TextField(kMember, 's', member);
  message.TextField(kDestination, 's', destination);
  if (!signature.empty()) message.TextField(kSignature, 'g', signature);
  // 12 is the offset of the zero written above. The length is taken before the final Align because
  // the padding between the fields and the body isn't part of it.
  message.PutUint32At(12, static_cast<std::uint32_t>(message.data.size() - fields));
  message.Align(8);
  return message.data + body.data;
}

namespace {

// The fixed part of a message's header: its first 16 bytes, which `data`
// has.
struct FixedHeader {
  bool bigEndian;
  std::uint8_t type, version;
  std::uint32_t bodyLength, serial, fieldsLength;
};
// Works before a Reader exists, as the first byte decides the byte order. Anything but 'B' is read
// as little-endian, so MessageLength refuses other marks before calling this.
FixedHeader ReadFixedHeader(std::string_view data) {
  const bool big = data[0] == 'B';
  auto number = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + (big ? i : 3 - i)]);
    return value;
  };
  return {big, static_cast<std::uint8_t>(data[1]), static_cast<std::uint8_t>(data[3]), number(4), number(8), number(12)};
}

}  // namespace

std::optional<std::size_t> MessageLength(std::string_view data) {
  if (data.size() < kFixedHeader) return 0;
  if (data[0] != 'l' && data[0] != 'B') return std::nullopt;
  const FixedHeader header = ReadFixedHeader(data);
  // Pads the fields to the body's start: with 61 bytes of fields, (16 + 61 + 7) / 8 * 8 = 80. The
  // sum is 64-bit so that a huge length is caught by the limit below and can't wrap to a small
  // one.
  const std::uint64_t headerEnd = (kFixedHeader + std::uint64_t{header.fieldsLength} + 7) / 8 * 8;
  if (headerEnd + header.bodyLength > kMostMessage) return std::nullopt;
  return static_cast<std::size_t>(headerEnd + header.bodyLength);
}

std::optional<Message> ParseMessage(std::string_view whole) {
  const auto length = MessageLength(whole);
  // The exact match also means that the fields' end and the body's start lie within `whole`, which
  // the offsets below depend on.
  if (!length || *length == 0 || *length != whole.size()) return std::nullopt;
  const FixedHeader header = ReadFixedHeader(whole);
  if (header.version != 1 || header.serial == 0) return std::nullopt;
  Message message;
  message.bigEndian = header.bigEndian;
  message.type = static_cast<MessageType>(header.type);
  message.serial = header.serial;
  const std::uint32_t bodyLength = header.bodyLength, fieldsLength = header.fieldsLength;
  Reader reader(whole, message.bigEndian, kFixedHeader);
  const std::size_t fieldsEnd = kFixedHeader + fieldsLength;
  while (reader.at() < fieldsEnd) {
    // Padding is counted between fields but not after the last one, so reaching the end by padding
    // alone breaks the format.
    if (!reader.Align(8) || reader.at() >= fieldsEnd) return std::nullopt;
    const auto code = reader.Byte();
    const auto type = reader.Signature();
    if (!code || !type || Reader::SingleType(*type) != type->size() || type->empty()) return std::nullopt;
    auto text = [&](char want, std::string& into) {
      // A known field must have its expected type; another type fails the whole message.
      if (*type != std::string_view(&want, 1)) return false;
      const auto value = want == 'g' ? reader.Signature() : reader.String();
      if (!value) return false;
      // Copies the text, so the Message doesn't depend on `whole` staying alive.
      into = *value;
      return true;
    };
    bool read = true;
    switch (*code) {
      case kPath: read = text('o', message.path); break;
      case kInterface: read = text('s', message.interface); break;
      case kMember: read = text('s', message.member); break;
      case kErrorName: read = text('s', message.errorName); break;
      case kSignature: read = text('g', message.signature); break;
      case kReplySerial: {
        if (*type != "u") return std::nullopt;
        message.replySerial = reader.Uint32();
        read = message.replySerial.has_value();
        break;
      }
      default: read = reader.Skip(*type); break;  // the destination, the sender, and what is to come
    }
    // The reader is bounded by the whole message, not by the fields, so a value that runs on into
    // the body is caught here.
    if (!read || reader.at() > fieldsEnd) return std::nullopt;
  }
  if (!reader.Align(8) || whole.size() - reader.at() != bodyLength) return std::nullopt;
  if (message.signature.size() > kMostSignature) return std::nullopt;
  // The body starts on a multiple of 8, so the later readers can count from 0 in this copy and
  // find the same padding.
  message.body = std::string(whole.substr(reader.at()));
  return message;
}

std::optional<bool> VariantBoolean(const Message& message) {
  // The expected body is 01 'b' 00, one byte of padding, then the boolean as four bytes.
  if (message.signature != "v") return std::nullopt;
  Reader reader(message.body, message.bigEndian);
  const auto type = reader.Signature();
  if (!type || *type != "b") return std::nullopt;
  return reader.Boolean();
}

std::optional<std::string> StringBody(const Message& message) {
  if (message.signature != "s") return std::nullopt;
  Reader reader(message.body, message.bigEndian);
  const auto text = reader.String();
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::vector<std::pair<std::string, bool>> ChangedBooleans(const Message& message, std::string_view interface) {
  std::vector<std::pair<std::string, bool>> changed;
  if (message.signature != "sa{sv}as") return changed;
  Reader reader(message.body, message.bigEndian);
  const auto named = reader.String();
  if (!named || *named != interface) return changed;
  const auto length = reader.Uint32();
  // Entries start on multiples of 8, and the gap after the array's length isn't counted in it, so
  // the end is worked out after Align.
  if (!length || !reader.Align(8) || message.body.size() - reader.at() < *length) return {};
  const std::size_t end = reader.at() + *length;
  while (reader.at() < end) {
    if (!reader.Align(8)) return {};
    const auto name = reader.String();
    const auto type = reader.Signature();
    // An empty type gets past this comparison as 0 == 0, but Skip then refuses it.
    if (!name || !type || Reader::SingleType(*type) != type->size()) return {};
    if (*type == "b") {
      const auto value = reader.Boolean();
      if (!value) return {};
      changed.emplace_back(std::string(*name), *value);
    } else if (!reader.Skip(*type)) {
      return {};
    }
  }
  // A value that ran beyond the array makes the whole result empty, not partial. The names in the
  // trailing "as" are left unread.
  if (reader.at() != end) return {};
  return changed;
}

}  // namespace backend::dbus
