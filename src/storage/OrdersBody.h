#pragma once
#include <cstdint>
#include <vector>

namespace hm {

// The body of the order-id requests: {"orders":[id, ...]}.
struct OrdersBody {
    std::vector<std::int64_t> Orders;
};

}  // namespace hm
