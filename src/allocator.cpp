// jemalloc reads its options from this symbol at start-up. Freed memory is
// kept for a while and reused, large blocks included: where faulting in fresh
// pages is slow (virtual machines above all), a 16 MiB list reply would
// otherwise spend most of its time there. A background thread gives the
// memory back within ten seconds of the process going idle.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,oversize_threshold:0,dirty_decay_ms:10000,muzzy_decay_ms:0";
}
