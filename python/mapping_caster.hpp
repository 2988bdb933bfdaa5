// Argument conversion for mapping arguments (parameters of type std::map).
//
// pybind11's own map conversion walks the dict's storage with borrowed
// references while it converts each key and value. Converting runs the
// caller's code (__index__, __int__, __float__), and code that changes the
// dict frees the entries being converted. This caster first takes a snapshot
// of the pairs, each held by a strong reference, and only then converts them:
// the pairs read, their order and the first-pair-wins rule for keys that
// convert to the same id are those of the mapping as it was at the call.
//
// Every std::map argument of the module gets this caster, so it must be seen
// before any registration instantiates a map conversion.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <utility>
#include <vector>

namespace pybind11::detail {

template <class Key, class Value>
struct type_caster<std::map<Key, Value>> : map_caster<std::map<Key, Value>, Key, Value> {
    bool load(handle src, bool convert) {
        if (!object_is_convertible_to_std_map(src, convert)) return false;
        // A dict (or subclass) is read from its own storage, without calling
        // anything a subclass overrides.
        if (isinstance<dict>(src)) return ConvertPairs(Snapshot(reinterpret_borrow<dict>(src)), convert);
        if (!convert) return false;
        auto items = reinterpret_steal<object>(PyMapping_Items(src.ptr()));
        if (!items) throw error_already_set();
        return ConvertPairs(Snapshot(dict(reinterpret_borrow<iterable>(items))), convert);
    }

private:
    using Pairs = std::vector<std::pair<object, object>>;

    // Runs no Python code: the pairs come straight from the dict's storage.
    static Pairs Snapshot(const dict& d) {
        Pairs pairs;
        pairs.reserve(d.size());
        for (const auto& item : d) {
            pairs.emplace_back(reinterpret_borrow<object>(item.first), reinterpret_borrow<object>(item.second));
        }
        return pairs;
    }

    bool ConvertPairs(const Pairs& pairs, bool convert) {
        auto& map = this->value;
        map.clear();
        for (const auto& [key, value] : pairs) {
            make_caster<Key> key_conv;
            make_caster<Value> value_conv;
            if (!key_conv.load(key, convert) || !value_conv.load(value, convert)) return false;
            map.emplace(cast_op<Key&&>(std::move(key_conv)), cast_op<Value&&>(std::move(value_conv)));
        }
        return true;
    }
};

}  // namespace pybind11::detail
