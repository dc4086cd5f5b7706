#pragma once
// What the benchmarks of collecting share: one sample-search for the whole benchmark program, and a sink that
// only counts the rows a run lists.
#include "collect/collection.h"
#include "support/paths.h"
#include "support/server_process.h"

namespace tk::bench {

inline tk::test::ServerProcess& SampleSearch() {
    static tk::test::ServerProcess server;
    if (!server.running()) server.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0"});
    return server;
}

struct CountingSink : ProductSink {
    int rows = 0;
    void clear() override { rows = 0; }
    int rowCount() const override { return rows; }
    void addProduct(const ProductRecord&) override { ++rows; }
};

} // namespace tk::bench
