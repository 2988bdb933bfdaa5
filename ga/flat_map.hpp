// An ordered map kept as one sorted vector of (key, value) pairs.
//
// It offers the subset of std::map that the library uses, with the same
// meaning, so that the multivector's coefficient map can be either. Iteration
// is in ascending key; lookups are binary searches; appending past the last
// key is constant time, inserting elsewhere moves the later entries.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace Zeth {

template <class Key, class Value>
class FlatMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using storage_type = std::vector<value_type>;
    using iterator = typename storage_type::iterator;
    using const_iterator = typename storage_type::const_iterator;
    using reverse_iterator = typename storage_type::reverse_iterator;
    using const_reverse_iterator = typename storage_type::const_reverse_iterator;
    using size_type = std::size_t;

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    reverse_iterator rbegin() { return m_entries.rbegin(); }
    reverse_iterator rend() { return m_entries.rend(); }
    const_reverse_iterator rbegin() const { return m_entries.rbegin(); }
    const_reverse_iterator rend() const { return m_entries.rend(); }

    size_type size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    void reserve(size_type n) { m_entries.reserve(n); }

    iterator lower_bound(const Key& key) {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key, KeyLess{});
    }
    const_iterator lower_bound(const Key& key) const {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key, KeyLess{});
    }

    iterator find(const Key& key) {
        auto it = lower_bound(key);
        return (it != end() && it->first == key) ? it : end();
    }
    const_iterator find(const Key& key) const {
        auto it = lower_bound(key);
        return (it != end() && it->first == key) ? it : end();
    }

    // Inserts (key, value) unless key is present; never overwrites.
    std::pair<iterator, bool> emplace(const Key& key, const Value& value) {
        if (m_entries.empty() || m_entries.back().first < key) {
            m_entries.emplace_back(key, value);
            return {std::prev(m_entries.end()), true};
        }
        return EmplaceInside(key, value);
    }

    // As emplace; the hint is ignored except that appending is always cheap.
    // Results are built by appending in ascending key, so that case stays
    // small enough to inline and the search lies out of line.
    iterator emplace_hint(const_iterator, const Key& key, const Value& value) {
        if (m_entries.empty() || m_entries.back().first < key) {
            m_entries.emplace_back(key, value);
            return std::prev(m_entries.end());
        }
        return EmplaceInside(key, value).first;
    }

    // Appends (key, value); key lies above every stored key. Results are
    // built this way, one pass in ascending key, without a search.
    void emplace_back(Key key, Value value) { m_entries.emplace_back(key, value); }

    Value& operator[](const Key& key) { return emplace(key, Value{}).first->second; }

    std::pair<iterator, bool> insert_or_assign(const Key& key, const Value& value) {
        auto result = emplace(key, value);
        if (!result.second) result.first->second = value;
        return result;
    }

    iterator erase(const_iterator pos) { return m_entries.erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return m_entries.erase(first, last); }

    template <class Predicate>
    friend void EraseIf(FlatMap& map, Predicate pred) {
        map.m_entries.erase(std::remove_if(map.m_entries.begin(), map.m_entries.end(), pred),
                            map.m_entries.end());
    }

    friend bool operator==(const FlatMap& a, const FlatMap& b) { return a.m_entries == b.m_entries; }

private:
    __attribute__((noinline)) std::pair<iterator, bool> EmplaceInside(const Key& key, const Value& value) {
        auto it = lower_bound(key);
        if (it != end() && it->first == key) return {it, false};
        return {m_entries.emplace(it, key, value), true};
    }

    struct KeyLess {
        bool operator()(const value_type& entry, const Key& key) const { return entry.first < key; }
    };

    storage_type m_entries;
};

}  // namespace Zeth
