// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rows of a list model and the way to bring them to a new list in place: rows that
// leave are removed, rows that come are inserted, rows that stay but look different
// are reported changed. Nothing is reset, so a view keeps its scroll position, its
// current item and its delegates.
//
// The caller says for each current row where it belongs in the new list (its target)
// or -1 when it leaves. Rows that stay keep their relative order; when some came out
// of order, the longest run of rows already in order stays and the others leave and
// come again at their new place.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pelmora {

// Which rows may stay: the longest strictly increasing run of non-negative targets.
inline std::vector<char> rowsThatStay(const std::vector<int>& targets) {
    std::vector<char> stays(targets.size(), 0);
    bool inOrder = true;
    int last = -1;
    for (int t : targets) {
        if (t < 0)
            continue;
        inOrder = inOrder && t > last;
        last = t;
    }
    if (inOrder) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            stays[i] = targets[i] >= 0;
        return stays;
    }
    // Patience sorting: ends[k] is the row that ends the best run of length k + 1.
    std::vector<std::size_t> ends;
    std::vector<std::ptrdiff_t> previous(targets.size(), -1);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i] < 0)
            continue;
        auto at = std::lower_bound(ends.begin(), ends.end(), targets[i],
                                   [&](std::size_t row, int t) { return targets[row] < t; });
        if (at != ends.begin())
            previous[i] = std::ptrdiff_t(*(at - 1));
        if (at == ends.end())
            ends.push_back(i);
        else
            *at = i;
    }
    for (std::ptrdiff_t i = ends.empty() ? -1 : std::ptrdiff_t(ends.back()); i >= 0;
         i = previous[std::size_t(i)])
        stays[std::size_t(i)] = 1;
    return stays;
}

// The notifications of RowList::update, as five callables.
template <class BeginRemove, class EndRemove, class BeginInsert, class EndInsert, class Changed>
struct RowHooks {
    BeginRemove beginRemove;
    EndRemove endRemove;
    BeginInsert beginInsert;
    EndInsert endInsert;
    Changed changed;
};
template <class A, class B, class C, class D, class E>
RowHooks(A, B, C, D, E) -> RowHooks<A, B, C, D, E>;

template <class Row> class RowList {
public:
    int size() const { return int(head_.size() + tail_.size() - tailStart_); }
    const Row& operator[](int i) const {
        const auto k = std::size_t(i);
        return k < head_.size() ? head_[k] : tail_[tailStart_ + k - head_.size()];
    }
    const std::vector<Row>& rows() const { return head_; } // outside update()
    // The rows to change in place, outside update(); the caller tells the views.
    std::vector<Row>& edit() { return head_; }

    // How many removals and insertions update() would announce for these targets and
    // a new list of `nextSize` rows.
    static int rangeCount(const std::vector<int>& targets, const std::vector<char>& stays,
                          std::size_t nextSize) {
        int ranges = 0;
        std::size_t j = 0; // the next row of the new list not yet placed
        bool removing = false;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!stays[i]) {
                ranges += removing ? 0 : 1;
                removing = true;
                continue;
            }
            removing = false;
            const auto target = std::size_t(targets[i]);
            ranges += target > j ? 1 : 0;
            j = target + 1;
        }
        return ranges + (j < nextSize ? 1 : 0);
    }

    // Brings the rows to `next`. `hooks` receives beginRemove(first, last), endRemove(),
    // beginInsert(first, last), endInsert() and changed(first, last), with the rows in
    // the state each call expects; `same(current, wanted)` tells whether a staying row
    // already shows as wanted.
    template <class Hooks, class Same>
    void update(std::vector<Row> next, const std::vector<int>& targets, Hooks&& hooks,
                Same&& same) {
        update(std::move(next), targets, rowsThatStay(targets), hooks, same);
    }
    // The same with the rows that stay already known (rowsThatStay(targets)).
    template <class Hooks, class Same>
    void update(std::vector<Row> next, const std::vector<int>& targets,
                const std::vector<char>& stays, Hooks&& hooks, Same&& same) {
        tail_ = std::move(head_);
        tailStart_ = 0;
        head_.clear();
        head_.reserve(next.size());
        std::vector<std::size_t> changed; // next positions of staying rows to refresh
        std::size_t j = 0;
        while (tailStart_ < tail_.size() || j < next.size()) {
            if (tailStart_ < tail_.size() && !stays[tailStart_]) {
                std::size_t end = tailStart_;
                while (end < tail_.size() && !stays[end])
                    ++end;
                const int first = int(head_.size());
                hooks.beginRemove(first, first + int(end - tailStart_) - 1);
                tailStart_ = end;
                hooks.endRemove();
                continue;
            }
            const std::size_t stop =
                tailStart_ < tail_.size() ? std::size_t(targets[tailStart_]) : next.size();
            if (j < stop) {
                const int first = int(head_.size());
                hooks.beginInsert(first, first + int(stop - j) - 1);
                for (; j < stop; ++j)
                    head_.push_back(std::move(next[j]));
                hooks.endInsert();
                continue;
            }
            // A row that shows the same takes the new value at once (it may carry new
            // bookkeeping); one that shows something else keeps the old value until its
            // change is announced.
            if (same(tail_[tailStart_], next[j])) {
                head_.push_back(std::move(next[j]));
            } else {
                changed.push_back(j);
                head_.push_back(std::move(tail_[tailStart_]));
            }
            ++tailStart_;
            ++j;
        }
        tail_.clear();
        tailStart_ = 0;
        for (std::size_t k = 0; k < changed.size();) {
            std::size_t end = k + 1;
            while (end < changed.size() && changed[end] == changed[end - 1] + 1)
                ++end;
            for (std::size_t m = k; m < end; ++m)
                head_[changed[m]] = std::move(next[changed[m]]);
            hooks.changed(int(changed[k]), int(changed[end - 1]));
            k = end;
        }
    }

    // Replaces every row at once (the caller announces a reset).
    void replace(std::vector<Row> next) { head_ = std::move(next); }

private:
    std::vector<Row> head_; // rows in their new form (all of them outside update())
    std::vector<Row> tail_; // during update(): the old rows not yet reached
    std::size_t tailStart_ = 0;
};

} // namespace pelmora
