#include "platform/core/form_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/core/exceptions.h"

std::int32_t PropertyValue::AsInteger() const {
  if (kind != Kind::Integer || integer < std::numeric_limits<std::int32_t>::min() ||
      integer > std::numeric_limits<std::int32_t>::max()) {
    throw Exception("a 32-bit integer is expected");
  }
  return static_cast<std::int32_t>(integer);
}

const std::string& PropertyValue::AsString() const {
  if (kind != Kind::String) throw Exception("a string is expected");
  return text;
}

const std::string& PropertyValue::AsIdentifier() const {
  if (kind != Kind::Identifier) throw Exception("an identifier is expected");
  return text;
}

bool PropertyValue::AsBoolean() const {
  if (kind == Kind::Identifier && (text == "True" || text == "False")) return text == "True";
  throw Exception("True or False is expected");
}

const std::vector<std::string>& PropertyValue::AsSet() const {
  if (kind != Kind::Set) throw Exception("a set is expected");
  return items;
}

namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads the layout line by line; every construct fits on one line.
class LayoutParser {
 public:
  LayoutParser(std::string_view text, std::string_view resourceName) : text_(text), resource_(resourceName) {}

  LayoutObject ParseRoot() {
    if (!NextLine()) Fail("the layout is empty");
    LayoutObject root = ParseObject(1);
    if (NextLine()) Fail("text after the final 'end'");
    return root;
  }

 private:
  // Moves to the next non-blank line, trimmed; false at the end of the text.
  bool NextLine() {
    while (pos_ < text_.size()) {
      const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
      line_ = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      ++lineNumber_;
      while (!line_.empty() && std::isspace(static_cast<unsigned char>(line_.front()))) line_.remove_prefix(1);
      while (!line_.empty() && std::isspace(static_cast<unsigned char>(line_.back()))) line_.remove_suffix(1);
      if (!line_.empty()) return true;
    }
    return false;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EReadError("Error reading " + std::string(resource_) + " line " + std::to_string(lineNumber_) + ": " + what);
  }

  // Objects as deep as the reader goes: the form, its components and theirs
  // (which the loader then refuses by name). Deeper ones are refused here,
  // so that no layout can run the reader out of stack.
  static constexpr int kDeepest = 3;

  // The current line is "object Name: Class", at `depth` (the form: 1);
  // reads up to its "end".
  LayoutObject ParseObject(int depth) {
    if (depth > kDeepest) Fail("objects nested deeper than " + std::to_string(kDeepest) + " levels");
    std::string_view rest = line_;
    if (!rest.starts_with("object ")) Fail("'object Name: Class' expected");
    rest.remove_prefix(7);
    LayoutObject object;
    object.line = lineNumber_;
    object.name = TakeIdentifier(rest, "a component name");
    SkipSpaces(rest);
    if (rest.empty() || rest.front() != ':') Fail("':' expected after the component name");
    rest.remove_prefix(1);
    SkipSpaces(rest);
    object.className = TakeIdentifier(rest, "a class name");
    if (!rest.empty()) Fail("unexpected text after the class name");

    while (true) {
      if (!NextLine()) Fail("'end' of " + object.name + " missing");
      if (line_ == "end") return object;
      if (line_.starts_with("object ")) {
        object.children.push_back(ParseObject(depth + 1));
      } else {
        object.properties.push_back(ParseProperty());
      }
    }
  }

  LayoutProperty ParseProperty() {
    std::string_view rest = line_;
    LayoutProperty property;
    property.line = lineNumber_;
    property.name = TakeIdentifier(rest, "a property name");
    while (!rest.empty() && rest.front() == '.') {
      rest.remove_prefix(1);
      property.name += '.';
      property.name += TakeIdentifier(rest, "a property name after '.'");
    }
    SkipSpaces(rest);
    if (rest.empty() || rest.front() != '=') Fail("'=' expected after " + property.name);
    rest.remove_prefix(1);
    SkipSpaces(rest);
    property.value = ParseValue(rest);
    SkipSpaces(rest);
    if (!rest.empty()) Fail("unexpected text after the value of " + property.name);
    return property;
  }

  PropertyValue ParseValue(std::string_view& rest) {
    PropertyValue value;
    if (rest.empty()) Fail("a value is expected");
    const char c = rest.front();
    if (c == '\'') {
      value.kind = PropertyValue::Kind::String;
      value.text = TakeString(rest);
    } else if (c == '[') {
      value.kind = PropertyValue::Kind::Set;
      rest.remove_prefix(1);
      SkipSpaces(rest);
      while (!rest.empty() && rest.front() != ']') {
        value.items.push_back(TakeIdentifier(rest, "a set member"));
        SkipSpaces(rest);
        if (!rest.empty() && rest.front() == ',') {
          rest.remove_prefix(1);
          SkipSpaces(rest);
        }
      }
      if (rest.empty()) Fail("']' expected");
      rest.remove_prefix(1);
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      value.kind = PropertyValue::Kind::Integer;
      const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value.integer);
      if (error != std::errc{}) Fail("malformed integer");
      rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()));
    } else {
      value.kind = PropertyValue::Kind::Identifier;
      value.text = TakeIdentifier(rest, "a value");
    }
    return value;
  }

  std::string TakeIdentifier(std::string_view& rest, const char* what) {
    if (rest.empty() || !IsIdentifierStart(rest.front())) Fail(std::string(what) + " is expected");
    std::size_t n = 1;
    while (n < rest.size() && IsIdentifierChar(rest[n])) ++n;
    std::string identifier(rest.substr(0, n));
    rest.remove_prefix(n);
    return identifier;
  }

  std::string TakeString(std::string_view& rest) {
    std::string result;
    rest.remove_prefix(1);  // the opening quote
    while (true) {
      const std::size_t quote = rest.find('\'');
      if (quote == std::string_view::npos) Fail("unterminated string");
      result += rest.substr(0, quote);
      rest.remove_prefix(quote + 1);
      if (rest.empty() || rest.front() != '\'') return result;
      result += '\'';  // '' stands for one quote
      rest.remove_prefix(1);
    }
  }

  static void SkipSpaces(std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  }

  std::string_view text_;
  std::string_view resource_;
  std::size_t pos_ = 0;
  std::string_view line_;
  int lineNumber_ = 0;
};

}  // namespace

LayoutObject ParseFormLayout(std::string_view text, std::string_view resourceName) {
  return LayoutParser(text, resourceName).ParseRoot();
}
