// The text form of a form layout, parsed into a tree.
//
//   object Form1: TForm1
//     Caption = 'Form1'          strings in single quotes, '' for a quote
//     ClientWidth = 442          decimal integers
//     Color = clBtnFace          identifiers: named values and handler names
//     Font.Style = []            sets of identifiers
//     object Button1: TButton    owned components, nested
//       ...
//     end
//   end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PropertyValue {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  std::string text;                // a string's contents or an identifier
  std::vector<std::string> items;  // a set's members

  // The value as the given kind; anything else throws Exception naming what
  // was expected.
  std::int32_t AsInteger() const;
  const std::string& AsString() const;
  const std::string& AsIdentifier() const;
  bool AsBoolean() const;  // the identifiers True and False
  const std::vector<std::string>& AsSet() const;
};

struct LayoutProperty {
  std::string name;  // may be dotted: Font.Height
  PropertyValue value;
  int line = 0;
};

struct LayoutObject {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<LayoutProperty> properties;
  std::vector<LayoutObject> children;
};

// Parses the layout `text`; a syntax error throws EReadError naming
// `resourceName` and the line.
LayoutObject ParseFormLayout(std::string_view text, std::string_view resourceName);
