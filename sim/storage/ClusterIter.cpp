/*
 * Turns a full list of records into one page of a listing answer. answerIter filters the list with
 * matchesQuery, finds the page from the request's tag, and cuts each record on it with
 * pruneRecord. Both helpers walk the record and the request's pattern side by side and recurse
 * into nested records, using recordOf to step from a field to the record inside it. No position is
 * stored between calls: the tag carries it, so callers must pass the records in a stable order.
 */
#include "sim/storage/ClusterIter.h"

#include <algorithm>

namespace storagesim {

namespace {

// Children with an empty name or one starting with '@' are not fields, so matching and pruning
// both pass over them.
bool isElement(const Elem& e) {
    return !e.name.empty() && e.name[0] != '@';
}

bool hasElements(const Elem& e) {
    return std::any_of(e.children.begin(), e.children.end(), isElement);
}

bool textMatches(const std::string& want, const std::string& have) {
    if (want.find_first_of("*?") != std::string::npos) return globMatch(want, have);
    return want == have;
}

constexpr long long kDefaultPage = 20;

}  // namespace

// The result points into field and lives only as long as it does.
const Elem* recordOf(const Elem* field) {
    if (!field) return nullptr;
    for (const auto& c : field->children)
        if (isElement(c)) return &c;
    return nullptr;
}

// All fields of the query must match, so a query record without fields matches every record.
bool matchesQuery(const Elem& rec, const Elem& query) {
    for (const auto& q : query.children) {
        if (!isElement(q)) continue;
        const Elem* have = rec.child(q.name);
        if (!hasElements(q)) {
            // An empty query text asks for an empty or absent field.
            if (!have) {
                if (!q.text.empty()) return false;
                continue;
            }
            if (!textMatches(q.text, have->text)) return false;
            continue;
        }
        if (!have) return false;
        // Not null, because hasElements(q) held above. Only the first nested record of the query
        // field is compared.
        const Elem* want = recordOf(&q);
        bool any = false;
        for (const auto& entry : have->children)
            if (isElement(entry) && entry.name == want->name && matchesQuery(entry, *want)) {
                any = true;
                break;
            }
        if (!any) return false;
    }
    return true;
}

Elem pruneRecord(const Elem& rec, const Elem& tmpl) {
    Elem out(rec.name, rec.text);
    for (const auto& f : rec.children) {
        if (!isElement(f)) continue;
        const Elem* t = tmpl.child(f.name);
        if (!t) continue;
        const Elem* inner = recordOf(t);
        // A field is copied whole when the template gives it no children or when it holds only
        // text.
        if (!inner || !hasElements(f)) {
            out.add(f);
            continue;
        }
        Elem& field = out.add(Elem(f.name));
        for (const auto& entry : f.children) {
            if (!isElement(entry)) continue;
            // One template entry cuts all entries of a list, whatever their names.
            field.add(hasElements(*inner) ? pruneRecord(entry, *inner) : entry);
        }
    }
    return out;
}

void answerIter(Call& c, std::vector<Elem> records) {
    long long max = c.optInt("max-records", kDefaultPage);
    if (max < 1) throw ApiError{err::kInvalid, "Invalid value for max-records: below 1"};
    // Filtering comes before paging, so the position in a tag counts matching records only.
    if (const Elem* q = recordOf(c.req.child("query")))
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const Elem& r) { return !matchesQuery(r, *q); }),
                      records.end());
    // The tag names the call and where the next page begins, so a page is always a fresh
    // read of the records: ones added or removed since show (or are missed) as they would.
    size_t start = 0;
    const std::string call = c.req.name;
    if (auto tag = c.opt("tag"); tag && !tag->empty()) {
        size_t colon = tag->rfind(':');
        std::string pos = colon == std::string::npos ? "" : tag->substr(colon + 1);
        // Twelve digits at most keep std::stoull from overflowing.
        if (colon == std::string::npos || tag->substr(0, colon) != call || pos.empty() ||
            pos.find_first_not_of("0123456789") != std::string::npos || pos.size() > 12)
            throw ApiError{err::kInvalid, "Invalid tag " + *tag};
        // A position past the end, possible when records have gone since, gives an empty page.
        start = std::min<size_t>(std::stoull(pos), records.size());
    }
    // With 45 records and the default 20, pages end at 20, 40 and 45; the third has no next-tag.
    // Taking the minimum before adding keeps a huge max-records from overflowing.
    size_t end = start + std::min<size_t>(static_cast<size_t>(max), records.size() - start);
    const Elem* tmpl = recordOf(c.req.child("desired-attributes"));
    Elem list("attributes-list");
    list.children.reserve(end - start);
    for (size_t i = start; i < end; ++i)
        list.add(tmpl ? pruneRecord(records[i], *tmpl) : std::move(records[i]));
    c.out.add(std::move(list));
    c.out.addInt("num-records", static_cast<long long>(end - start));
    if (end < records.size()) c.out.add("next-tag", call + ":" + std::to_string(end));
}

// Returns the inner type element, ready for its fields, not the outer one.
Elem& addRecordField(Elem& parent, const std::string& name, const std::string& type) {
    return parent.add(Elem(name)).add(Elem(type));
}

// The handler sees the new request but writes into the same answer as c.
void callWith(Call& c, const Handler& h, const Elem& request) {
    Call other{c.sim, c.sys, request, c.out, c.enclave};
    h(other);
}

}  // namespace storagesim
