// The signal chain: signal objects register with z_dsp_setup; a compile sends
// "dsp" to each of them in order over the signal cords (a source before every
// object it feeds, ties broken by registration order), gives every signal
// outlet its own buffer and every signal inlet its own buffer into which the
// cords arriving there are summed, and collects the routines the objects add
// with dsp_add into one word array that a driver runs once per vector.
//
// Threads: registration, compiles and z_dsp_free on the main thread (or any
// one thread at a time); chain_run on the running driver's thread. The
// installed chain is guarded by one lock that a driver holds for a whole
// vector, so z_dsp_free waits at most one vector and, once it returns, the
// object's routines are replaced by skips that never call it again.
#include "dspchain.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qor/qor.h"

namespace qoraudio {
namespace {

// An injected input. The context pointer is kept as given, so whatever it points to must stay
// valid for as long as a chain holding this source can run.
struct Source {
    t_object* x;
    long inlet;
    t_dsp_sourcefn fn;
    void* ctx;
};

// One routine of the chain: its position, its number of words, its owner.
struct Entry {
    t_pxobject* owner;
    // An index into the word array and not a pointer, because the array may move in memory while
    // it still grows during a compile.
    size_t start;
    long nargs;
};

// Lets outlet_vector find the buffer of an object's outlet, and registry_remove silence it. The
// index counts signal outlets only, and the owner turns null once the object is freed.
struct OutletBuffer {
    t_pxobject* owner;
    long index;
    t_sample* vec;
};

// Everything one compile produces. The words hold raw addresses of buffers, sources and samples in
// this same record, so these must live and die together; deques are used where an address is taken
// while elements are still being appended.
struct Chain {
    std::vector<t_int> words;
    std::vector<Entry> entries;
    std::deque<std::vector<t_sample>> buffers;   // stable addresses
    std::deque<t_signal> signals;
    std::deque<Source> sources;
    std::vector<OutletBuffer> outlets;
};

std::mutex s_registry_lock;
std::vector<t_pxobject*> s_objects;   // registration order
std::vector<Source> s_sources;

// Recursive so that a routine or source running inside chain_run can free an object or ask for an
// outlet vector on the same thread without blocking on itself.
std::recursive_mutex s_chain_lock;
Chain* s_chain = nullptr;

std::mutex s_compile_lock;
Chain* s_building = nullptr;           // during a compile, on the compiling thread
t_pxobject* s_building_owner = nullptr;

t_int* copy_perform(t_int* w)
{
    std::memcpy(reinterpret_cast<t_sample*>(w[2]), reinterpret_cast<const t_sample*>(w[1]),
                static_cast<size_t>(w[3]) * sizeof(t_sample));
    return w + 4;
}

t_int* add_perform(t_int* w)
{
    const auto* in = reinterpret_cast<const t_sample*>(w[1]);
    auto* out = reinterpret_cast<t_sample*>(w[2]);
    for (t_int i = 0, n = w[3]; i < n; ++i)
        out[i] += in[i];
    return w + 4;
}

t_int* source_perform(t_int* w)
{
    const auto* s = reinterpret_cast<const Source*>(w[1]);
    s->fn(s->ctx, reinterpret_cast<t_sample*>(w[2]), static_cast<long>(w[3]));
    return w + 4;
}

// Stand-ins for the routines of a freed object: skip its words.
t_int* skip_perform(t_int* w)
{
    // w[1] holds the argument count that registry_remove wrote there. With 3 arguments this moves
    // on 4 words, just as the replaced routine did.
    return w + w[1] + 1;
}

// A routine without arguments has no word of its own to hold a count, since the word after it
// already belongs to the next routine; hence this separate form.
t_int* skip0_perform(t_int* w)
{
    return w + 1;
}

void emit(Chain& c, t_pxobject* owner, t_perfroutine f, std::initializer_list<t_int> args)
{
    c.entries.push_back({owner, c.words.size(), static_cast<long>(args.size())});
    c.words.push_back(reinterpret_cast<t_int>(f));
    c.words.insert(c.words.end(), args.begin(), args.end());
}

// The buffer starts as silence, and stays so when nothing writes to it, as for an inlet without
// cords. The address stays valid while the chain exists, since the vector is never resized.
t_sample* new_buffer(Chain& c, long vs)
{
    c.buffers.emplace_back(static_cast<size_t>(vs), 0.0f);
    return c.buffers.back().data();
}

using dsp_fn = void (*)(t_object*, t_signal**, short*);

QORAUDIO_CALLS_PLUGIN void call_dsp(method m, t_object* x, t_signal** sp, short* count)
{
    reinterpret_cast<dsp_fn>(reinterpret_cast<void (*)(void)>(m))(x, sp, count);
}

struct Edge {
    size_t from;
    size_t outlet_buffer;   // index into the source's outlet buffers
    size_t to;
    long inlet;
};

}  // namespace

void registry_add(t_pxobject* x)
{
    std::lock_guard lock(s_registry_lock);
    if (std::find(s_objects.begin(), s_objects.end(), x) == s_objects.end())
        s_objects.push_back(x);
}

bool registry_contains(t_pxobject* x)
{
    std::lock_guard lock(s_registry_lock);
    return std::find(s_objects.begin(), s_objects.end(), x) != s_objects.end();
}

// Forgets the object for later compiles first, then patches the installed chain in place. The word
// array keeps its length, so every other entry stays where it is. An object that was never
// registered passes through without effect.
void registry_remove(t_pxobject* x)
{
    {
        std::lock_guard lock(s_registry_lock);
        s_objects.erase(std::remove(s_objects.begin(), s_objects.end(), x), s_objects.end());
        s_sources.erase(std::remove_if(s_sources.begin(), s_sources.end(),
                                       [x](const Source& s) { return s.x == &x->z_ob; }),
                        s_sources.end());
    }
    std::lock_guard lock(s_chain_lock);
    if (Chain* c = s_chain) {
        // The sums feeding an object's inlets are owned by that receiving object, so they and its
        // injected sources are skipped together with its own routines.
        for (const Entry& e : c->entries) {
            if (e.owner != x)
                continue;
            if (e.nargs == 0) {
                c->words[e.start] = reinterpret_cast<t_int>(&skip0_perform);
            } else {
                c->words[e.start] = reinterpret_cast<t_int>(&skip_perform);
                c->words[e.start + 1] = e.nargs;
            }
        }
        for (OutletBuffer& o : c->outlets)
            if (o.owner == x) {
                // Objects fed by the freed one still copy from this buffer on each vector.
                // Clearing it gives them silence; otherwise they would repeat its last vector
                // until the next compile.
                for (auto& b : c->buffers)
                    if (b.data() == o.vec)
                        std::fill(b.begin(), b.end(), 0.0f);
                // With no owner left, a new object that happens to get the same address is not
                // mistaken for the freed one in outlet_vector.
                o.owner = nullptr;
            }
    }
}

long source_add(t_object* x, long inlet, t_dsp_sourcefn fn, void* ctx)
{
    std::lock_guard lock(s_registry_lock);
    // The pointer serves only as an address until the registry search has found it; z_in is read
    // after that, so an object that is not a signal object is refused without being read as one.
    auto* px = reinterpret_cast<t_pxobject*>(x);
    if (!x || !fn || std::find(s_objects.begin(), s_objects.end(), px) == s_objects.end() || inlet < 0 ||
        inlet >= px->z_in)
        return -1;
    s_sources.push_back({x, inlet, fn, ctx});
    return 0;
}

void source_clear(void)
{
    std::lock_guard lock(s_registry_lock);
    s_sources.clear();
}

const t_sample* outlet_vector(t_object* x, long outlet)
{
    std::lock_guard lock(s_chain_lock);
    if (Chain* c = s_chain)
        for (const OutletBuffer& o : c->outlets)
            if (o.owner && &o.owner->z_ob == x && o.index == outlet)
                return o.vec;
    return nullptr;
}

bool chain_adding(t_perfroutine f, long argc, va_list ap)
{
    Chain* c = s_building;
    if (!c || !f || argc < 0 || argc > 256)
        return false;
    c->entries.push_back({s_building_owner, c->words.size(), argc});
    c->words.push_back(reinterpret_cast<t_int>(f));
    // Each argument is read as one pointer-size word, so callers must pass pointers or t_int
    // values. That is why cycle_dsp casts its vector size and cord count.
    for (long i = 0; i < argc; ++i)
        c->words.push_back(va_arg(ap, t_int));
    return true;
}

void chain_compile(double sr, long vs)
{
    std::lock_guard compile(s_compile_lock);
    auto chain = std::make_unique<Chain>();
    Chain& c = *chain;
    std::vector<t_pxobject*> objs;
    {
        // Works on copies so that the registry lock is free again while "dsp" methods run; it is
        // not recursive, and a method that registers an object would otherwise block. The copied
        // sources also outlive a later source_clear, as the chain's words point at them.
        std::lock_guard lock(s_registry_lock);
        objs = s_objects;
        for (const Source& s : s_sources)
            c.sources.push_back(s);
    }
    t_symbol* const sym_signal = gensym("signal");
    t_symbol* const sym_dsp = gensym("dsp");
    const size_t n = objs.size();
    std::unordered_map<t_object*, size_t> index;
    for (size_t i = 0; i < n; ++i)
        index.emplace(&objs[i]->z_ob, i);
    // the signal inlets after the first: the inlets z_dsp_setup made, in order
    std::unordered_map<void*, std::pair<size_t, long>> inlets;
    for (size_t i = 0; i < n; ++i) {
        // Inlet 0 is the object itself, so numbering starts at 1. With z_in of 3 the first two
        // inlets in the list become 1 and 2, and further ones are not signal inlets.
        long j = 1;
        for (auto* in = reinterpret_cast<t_inlet*>(objs[i]->z_ob.o_inlet); in && j < objs[i]->z_in;
             in = in->i_next, ++j)
            inlets.emplace(in, std::make_pair(i, j));
    }

    // signal outlets and the cords leaving them
    std::vector<std::vector<t_outlet*>> souts(n);
    std::vector<Edge> edges;
    for (size_t i = 0; i < n; ++i) {
        for (auto* o = reinterpret_cast<t_outlet*>(objs[i]->z_ob.o_outlet); o; o = o->o_next) {
            if (o->o_type != sym_signal)
                continue;
            // Counts signal outlets only: for outlets of type bang, signal, signal the two signal
            // ones get 0 and 1.
            const size_t k = souts[i].size();
            souts[i].push_back(o);
            for (t_dll* d = o->o_connections; d; d = d->d_next) {
                void* r = d->d_receiver;
                size_t to = 0;
                long inlet = 0;
                if (auto it = index.find(static_cast<t_object*>(r)); it != index.end()) {
                    to = it->second;
                } else if (auto found = inlets.find(r); found != inlets.end()) {
                    to = found->second.first;
                    inlet = found->second.second;
                } else {
                    // A cord to anything else, such as a box that is not a signal object, carries
                    // no signal and does not affect the order.
                    continue;
                }
                // Drops a cord to the first inlet of an object set up with no signal inlets, as 0
                // < 0 fails.
                if (inlet < objs[to]->z_in)
                    edges.push_back({i, k, to, inlet});
            }
        }
    }

    // order: a source before what it feeds; registration order among the ready
    std::vector<int> indegree(n, 0);
    for (const Edge& e : edges)
        ++indegree[e.to];
    std::vector<bool> placed(n, false);
    std::vector<size_t> order;
    // Places one object per pass and starts again from the first, so the earliest registered ready
    // object comes next. With objects 0, 1, 2 and a cord from 2 to 0, the order is 1, 2, 0.
    // Objects in a loop, and those fed by one, never reach indegree 0 and stay unplaced.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < n; ++i) {
            if (placed[i] || indegree[i] != 0)
                continue;
            placed[i] = true;
            order.push_back(i);
            for (const Edge& e : edges)
                if (e.from == i)
                    --indegree[e.to];
            progress = true;
            break;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (!placed[i])
            object_error(&objs[i]->z_ob, "signal loop: object left out of the signal chain");

    // buffers, sums and the objects' routines
    std::vector<std::vector<t_sample*>> outbufs(n);
    // All outlet buffers are made before any routine is emitted, so the sums below can refer to
    // them by address.
    for (size_t i : order)
        for (size_t k = 0; k < souts[i].size(); ++k) {
            outbufs[i].push_back(new_buffer(c, vs));
            c.outlets.push_back({objs[i], static_cast<long>(k), outbufs[i].back()});
        }
    s_building = &c;
    for (size_t i : order) {
        t_pxobject* x = objs[i];
        const long nin = static_cast<long>(std::max<t_int64>(0, x->z_in));
        const long nout = static_cast<long>(souts[i].size());
        // The extra element keeps the arrays non-empty for an object without signals, and ends sp
        // with a null.
        std::vector<t_signal*> sp(static_cast<size_t>(nin + nout) + 1, nullptr);
        std::vector<short> count(static_cast<size_t>(nin + nout) + 1, 0);
        for (long j = 0; j < nin; ++j) {
            t_sample* buf = new_buffer(c, vs);
            short arriving = 0;
            for (const Edge& e : edges) {
                if (e.to != i || e.inlet != j || !placed[e.from])
                    continue;
                // The first arrival overwrites the last vector's sum and later ones add to it, so
                // no clearing step is needed. Cords carrying 0.5 and 0.25 give 0.5 after the copy,
                // 0.75 after the add, and a count of 2.
                emit(c, x, arriving ? add_perform : copy_perform,
                     {reinterpret_cast<t_int>(outbufs[e.from][e.outlet_buffer]), reinterpret_cast<t_int>(buf), vs});
                ++arriving;
            }
            for (Source& s : c.sources) {
                if (s.x != &x->z_ob || s.inlet != j)
                    continue;
                // A source fills its output rather than adding to it, so it gets a buffer of its
                // own; writing straight into the inlet's buffer would wipe out the cords already
                // summed.
                t_sample* sb = new_buffer(c, vs);
                emit(c, x, source_perform, {reinterpret_cast<t_int>(&s), reinterpret_cast<t_int>(sb), vs});
                emit(c, x, arriving ? add_perform : copy_perform,
                     {reinterpret_cast<t_int>(sb), reinterpret_cast<t_int>(buf), vs});
                ++arriving;
            }
            c.signals.push_back({vs, buf, static_cast<float>(sr), 0});
            sp[static_cast<size_t>(j)] = &c.signals.back();
            count[static_cast<size_t>(j)] = arriving;
        }
        for (long k = 0; k < nout; ++k) {
            c.signals.push_back({vs, outbufs[i][static_cast<size_t>(k)], static_cast<float>(sr), 0});
            sp[static_cast<size_t>(nin + k)] = &c.signals.back();
            short leaving = 0;
            for (const Edge& e : edges)
                if (e.from == i && e.outlet_buffer == static_cast<size_t>(k))
                    ++leaving;
            count[static_cast<size_t>(nin + k)] = leaving;
        }
        // Read only here, so a change takes effect at the next compile. The object's outlet
        // buffers exist but get no routine from it, so what it feeds receives silence.
        if (x->z_disabled)
            continue;
        if (method m = zgetfn(x, sym_dsp)) {
            s_building_owner = x;
            call_dsp(m, &x->z_ob, sp.data(), count.data());
            s_building_owner = nullptr;
        }
    }
    s_building = nullptr;
    // The zero word ends the run in chain_run; even a chain without objects has this one word.
    c.words.push_back(0);

    Chain* old = nullptr;
    {
        std::lock_guard lock(s_chain_lock);
        old = s_chain;
        s_chain = chain.release();
    }
    // Deleted outside the lock so that freeing the buffers does not hold up the driver. No vector
    // can still be in the old chain, as chain_run keeps the lock for its whole run. Pointers from
    // outlet_vector end here.
    delete old;
}

QORAUDIO_CALLS_PLUGIN void chain_run(void)
{
    std::lock_guard lock(s_chain_lock);
    Chain* c = s_chain;
    if (!c)
        return;
    t_int* w = c->words.data();
    t_int* const end = w + c->words.size();
    // Each routine returns the position of the next one. A null or a position outside the array
    // ends the vector early.
    while (w && w >= c->words.data() && w < end && *w)
        w = reinterpret_cast<t_perfroutine>(*w)(w);
}

void chain_clear(void)
{
    Chain* old = nullptr;
    {
        std::lock_guard lock(s_chain_lock);
        old = s_chain;
        s_chain = nullptr;
    }
    delete old;
}

}  // namespace qoraudio

using namespace qoraudio;

QORAUDIO_API void dsp_add(t_perfroutine f, long argc, ...)
{
    va_list ap;
    va_start(ap, argc);
    const bool added = chain_adding(f, argc, ap);
    va_end(ap);
    if (!added)
        post("dsp_add: only a \"dsp\" method may add a routine (with at most 256 words)");
}

QORAUDIO_API void z_dsp_setup(t_pxobject* x, long n)
{
    if (!x)
        return;
    if (n < 0)
        n = 0;
    for (long i = 1; i < n; ++i)
        inlet_new(x, nullptr);
    // Set before registering, because compiles and source_add rely on z_in for any object they
    // find in the registry.
    x->z_in = n;
    x->z_disabled = 0;
    x->z_node = x;
    registry_add(x);
}

QORAUDIO_API void z_dsp_free(t_pxobject* x)
{
    if (!x)
        return;
    registry_remove(x);
    x->z_node = nullptr;
}

QORAUDIO_API long dsp_inject(t_object* x, long inlet, t_dsp_sourcefn fn, void* ctx)
{
    return source_add(x, inlet, fn, ctx);
}

QORAUDIO_API void dsp_inject_clear(void)
{
    source_clear();
}

QORAUDIO_API const t_sample* dsp_outlet_vector(t_object* x, long outlet)
{
    return outlet_vector(x, outlet);
}
