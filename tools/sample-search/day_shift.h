#pragma once
#include "catalogue.h"

#include <vector>

namespace sample {

// The catalogue as it stands on day N (0: as generated). From day 1 on, about half the products have another
// price, a third another commission rate, a quarter other sales, and an eighth lose their coupon; the same N
// gives the same catalogue on every start, so a library's history is real and repeatable.
void ShiftToDay(std::vector<Product>& products, int day);

// The day the catalogue is built for; set before the first Catalogue() (--day N).
void SetCatalogueDay(int day);
int CatalogueDay();

} // namespace sample
