// An ordered list of header fields whose names match without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::http {

struct HeaderField {
  std::string name;
  std::string value;
};

class Headers {
 public:
  // Appends a field, keeping any earlier ones of the same name.
  void add(std::string name, std::string value);
  // Replaces every field of that name by one field (appended where the first one stood).
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  bool has(std::string_view name) const;
  // The first value of that name, or "" when there is none.
  std::string first(std::string_view name) const;
  // Every value of that name, one per field, in order.
  std::vector<std::string> values(std::string_view name) const;

  const std::vector<HeaderField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<HeaderField> fields_;
};

bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace tj::http
