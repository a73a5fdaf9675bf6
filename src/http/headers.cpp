/*
 * Keeps header fields in one vector in the order they were added and searches it from the front.
 * Lookup, replacement and removal share sameHeaderName, so they agree on which fields match.
 */
#include "http/headers.h"

#include <algorithm>

#include "base/text.h"

namespace tj::http {

bool sameHeaderName(std::string_view a, std::string_view b) {
  return equalsIgnoringCase(a, b);
}

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string_view name, std::string value) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const HeaderField& f) { return sameHeaderName(f.name, name); });
  if (it == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  // The first match keeps its place and its old spelling. With Accept, x-tag, Host, X-Tag, setting
  // X-Tag leaves Accept, x-tag, Host, and x-tag holds the new value.
  it->value = std::move(value);
  // Starts past the updated field, whose name matches too and would otherwise be erased.
  auto keep = std::next(it);
  fields_.erase(std::remove_if(keep, fields_.end(),
                               [&](const HeaderField& f) { return sameHeaderName(f.name, name); }),
                fields_.end());
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const HeaderField& f) { return sameHeaderName(f.name, name); });
}

bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const HeaderField& f) { return sameHeaderName(f.name, name); });
}

std::string Headers::first(std::string_view name) const {
  for (const auto& f : fields_) {
    if (sameHeaderName(f.name, name)) return f.value;
  }
  // A field with an empty value gives the same result; has() tells the two apart.
  return {};
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (sameHeaderName(f.name, name)) out.push_back(f.value);
  }
  return out;
}

}  // namespace tj::http
