// What a simulated device was sent, as a bounded recent history: the panel and the tests
// look at the last few entries, and a bench left running for days must not grow with
// every report. The oldest entry goes when a new one comes past the bound; Total() still
// counts them all.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

template <class T>
class CSimHistory {
public:
    typedef T value_type;
    typedef typename std::deque<T>::const_iterator const_iterator;
    typedef const_iterator iterator;

    // Far more than one operation of the program sends (a monitor tick is 12 requests of
    // up to 3 reports), so a test sees everything its operation did.
    static const size_t kDefaultBound = 512;

    explicit CSimHistory(size_t bound = kDefaultBound) : m_bound(bound ? bound : 1) {}

    template <class... Args>
    void emplace_back(Args&&... args)
    {
        if (m_items.size() >= m_bound)
            m_items.pop_front();
        m_items.emplace_back(std::forward<Args>(args)...);
        ++m_total;
    }
    void push_back(const T& item) { emplace_back(item); }

    // The entries kept, oldest first.
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const T& operator[](size_t i) const { return m_items[i]; }
    const T& at(size_t i) const { return m_items.at(i); }
    const T& front() const { return m_items.front(); }
    const T& back() const { return m_items.back(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    // Forgets the entries kept; Total() goes on counting.
    void clear() { m_items.clear(); }

    size_t Bound() const { return m_bound; }
    // Every entry ever added, kept or not.
    unsigned long long Total() const { return m_total; }

    bool operator==(const std::vector<T>& other) const
    {
        if (other.size() != m_items.size())
            return false;
        for (size_t i = 0; i < other.size(); ++i)
            if (!(m_items[i] == other[i]))
                return false;
        return true;
    }
    bool operator!=(const std::vector<T>& other) const { return !(*this == other); }

private:
    std::deque<T> m_items;
    size_t m_bound;
    unsigned long long m_total = 0;
};
