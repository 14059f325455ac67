/*
 * Carries JSON values across the boundary between the program and a page's JavaScript. Outward
 * there are two recursive paths: one makes engine values in a given context, the other appends
 * text to a single growing string. The way back goes through text, which the engine writes and the
 * JSON parser reads. No state is kept between calls, and each engine value handed out is a
 * reference the caller must release.
 */
#include "platform/linux/js_json.h"

#include <algorithm>

namespace ostrel {
namespace {

// JSON text for a reply. Data URLs of many megabytes are common; plain ASCII
// strings are copied whole instead of escaped byte by byte.
void append_json(const Json& j, std::string& out) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    // Bytes from 0x80 up also take the slow path, so that broken UTF-8 is caught there.
    bool plain = std::all_of(s.begin(), s.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
      // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw.
      out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    out += '"';
    out += s;
    out += '"';
  } else if (j.is_array()) {
    out += '[';
    for (size_t i = 0; i < j.size(); ++i) {
      if (i) out += ',';
      append_json(j[i], out);
    }
    out += ']';
  } else if (j.is_object()) {
    out += '{';
    bool first = true;
    for (auto& [key, value] : j.items()) {
      if (!first) out += ',';
      first = false;
      // Keys are always escaped through dump; {"a":[1,2]} comes out with no spaces.
      out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ':';
      append_json(value, out);
    }
    out += '}';
  } else {
    out += j.dump();
  }
}

}  // namespace

// Built directly, no JSON text: data URLs of many megabytes are common.
JSCValue* json_to_jsc(JSCContext* ctx, const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return jsc_value_new_null(ctx);
    case Json::value_t::boolean:
      return jsc_value_new_boolean(ctx, j.get<bool>());
    case Json::value_t::string: {
      const std::string& s = j.get_ref<const std::string&>();
      // Borrows the string's bytes, so j must stay alive during the call. The explicit size keeps
      // text after an embedded NUL.
      GBytes* b = g_bytes_new_static(s.data(), s.size());
      JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
      g_bytes_unref(b);
      return v;
    }
    case Json::value_t::array: {
      // The free function drops our reference to each element when the pointer array goes; the
      // JavaScript array holds its own.
      GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
      for (auto& e : j) g_ptr_array_add(items, json_to_jsc(ctx, e));
      JSCValue* v = jsc_value_new_array_from_garray(ctx, items);
      g_ptr_array_unref(items);
      return v;
    }
    case Json::value_t::object: {
      JSCValue* v = jsc_value_new_object(ctx, nullptr, nullptr);
      for (auto& [key, value] : j.items()) {
        JSCValue* e = json_to_jsc(ctx, value);
        jsc_value_object_set_property(v, key.c_str(), e);
        // Setting the property does not take over our reference.
        g_object_unref(e);
      }
      return v;
    }
    case Json::value_t::binary:
      return jsc_value_new_null(ctx);
    default:
      // Every number becomes a double, as in JavaScript: 9007199254740993 arrives as
      // 9007199254740992, while json_text writes all its digits.
      return jsc_value_new_number(ctx, j.get<double>());
  }
}

std::string json_text(const Json& j) {
  std::string out;
  append_json(j, out);
  return out;
}

Json jsc_to_json(JSCValue* value) {
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  // Text that fails to parse also gives null, so a caller cannot tell it from a real null.
  Json out = text ? parse_json(text).value_or(Json()) : Json(nullptr);
  g_free(text);
  return out;
}

}  // namespace ostrel
