// The open handle's state and the locks between handles.
#include <new>

#include "isam/internal.h"

namespace isam {

IsamStream *new_handle(io::File *data, bool exclusive) {
    auto *h = new (std::nothrow) IsamStream;
    if (!h) return nullptr;
    h->data = data;
    h->exclusive = exclusive;
    return h;
}

bool delete_handle(IsamStream *h) {
    bool closed = io::close(h->data);
    delete h;
    return closed;
}

bool hold_exclusive(IsamFile *f) {
    IsamStream *h = f->stream;
    if (h->exclusive) return true;
    h->exclusive = io::lock(h->data, io::Lock::exclusive);
    return h->exclusive;
}

void back_to_shared(IsamFile *f) {
    IsamStream *h = f->stream;
    if (!h->exclusive || !journal_close(f)) return;
    // A failed call keeps the exclusive lock, which the next clean point tries again.
    h->exclusive = !io::lock(h->data, io::Lock::shared);
}

}  // namespace isam
