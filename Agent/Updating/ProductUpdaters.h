// The update handlers of products, by update method: the updating code fills the table with a
// maker for each method it can update, and `/update` asks it for the handler of a product. The
// method is matched without regard to letter case.
#pragma once

#include <functional>
#include <string>

namespace Agent {

class IAsyncHandler;
class Operation;
class Product;

// Makes the handler that updates the product under the admitted update operation, which the
// handler holds until its work ends; the new handler is not yet referenced. Null when the
// product cannot be updated that way.
using ProductUpdaterFactory = std::function<IAsyncHandler*(Product& product, Operation& operation)>;

// Adds or replaces the maker of one update method.
void RegisterProductUpdater(const std::string& updateMethod, ProductUpdaterFactory factory);
// The handler for the product's update method (not yet referenced); null when no maker
// serves the method or the maker made none.
IAsyncHandler* CreateProductUpdater(Product& product, Operation& operation);
// The handler that takes up a saved update task of the product after a restart, under a fresh
// update operation; null when the product is gone, another task holds it or no maker serves its
// update method.
IAsyncHandler* ResumeProductUpdater(const std::string& uid);

}  // namespace Agent
