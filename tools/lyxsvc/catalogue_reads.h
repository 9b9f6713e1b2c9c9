// The catalogue reads of the JSON API that a form needs beside the
// component's selection lists: the questions a service type asks (with the
// answers it offers) and the promotions. Each is a plain function of a
// worker's reader and the path's {...} segments; the routing, the sign-in
// and the worker pool are http_api.h's. Reads only, values as parameters.
#pragma once

#include <string>
#include <vector>

#include "tools/lyxsvc/http_api.h"
#include "tools/lyxsvc/worker_pool.h"

namespace lyx::cli {

// A GET route answered on a worker from the segments its pattern names.
struct ReadRoute {
  Route route;
  ApiResponse (*read)(Worker& worker, const std::vector<std::string>& segments);
};

// GET /api/v1/service-types/{type}/questions: the type's questions in the
// order of a service's answers ("info"), each {"Position", "ServiceInfoCode",
// "Description", "Required", "Locked", "AllowInput", "Quantity", "Choices"};
// 404 for a type the catalogue does not have.
// GET /api/v1/promotions: every promotion {"PromotionID", "Description",
// "StartDate", "EndDate"} in PromotionID order.
const std::vector<ReadRoute>& CatalogueReads();

}  // namespace lyx::cli
