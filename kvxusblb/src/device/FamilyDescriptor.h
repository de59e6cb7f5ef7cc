// The facts of one device family in one place: the class the factory names, the device
// type's name (the per-user settings key), the type code, the button range, the default
// button tables and the models whose assignments are kept while they are not connected.
//
// Every family class has one, as `static constexpr FamilyDescriptor kFamily`, next to its
// declaration. The constructor hands it to the device base (ApplyFamilyDescriptor), which
// takes the type code, the range and the two tables; GetDeviceTypeName answers its type
// name; the factory's row of the class reads the class name and the model products from it.
// A class that differs from its base only in names is described as a Variant of the base's
// descriptor and needs no constructor of its own.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// A read-only view of a constexpr array (what std::span is in later language versions).
template <class T>
struct ConstView {
  const T* items = nullptr;
  size_t count = 0;

  constexpr ConstView() = default;
  // Implicit, so a descriptor names its arrays directly.
  template <size_t N>
  constexpr ConstView(const T (&array)[N]) : items(array), count(N) {}

  constexpr const T* begin() const { return items; }
  constexpr const T* end() const { return items + count; }
  constexpr bool empty() const { return count == 0; }
};

// One button's defaults: the message its press sends from the primary and from the alternate
// table, and its pedal position on a foot switch (1 is the lowest pedal; 0: not a pedal).
struct ButtonDefault {
  uint32_t button = 0;
  uint32_t primary = 0;
  uint32_t alternate = 0;
  uint32_t pedal = 0;
};

// A type name that only some products of a class answer with.
struct ProductTypeName {
  USHORT product = 0;
  const char* typeName = nullptr;
};

struct FamilyDescriptor {
  // The class as the factory's log records name it.
  const char* className = nullptr;
  // GetDeviceTypeName: the name of the device type's per-user settings key.
  const char* typeName = nullptr;
  uint32_t deviceType = 0;
  // The buttons that are assignable and kept in the registry.
  uint32_t firstButton = 0;
  uint32_t lastButton = 0;
  // Table entries, also outside the range (entries not listed are 0).
  ConstView<ButtonDefault> buttons;
  // Products of the factory row whose button assignments can be kept while not connected.
  ConstView<USHORT> modelProducts;
  // Products that answer with a type name of their own.
  ConstView<ProductTypeName> productTypeNames;

  // The family with type names of single products.
  constexpr FamilyDescriptor WithProductTypeNames(ConstView<ProductTypeName> names) const {
    FamilyDescriptor named = *this;
    named.productTypeNames = names;
    return named;
  }

  // The same family under other names: a class that adds no state of its own.
  constexpr FamilyDescriptor Variant(const char* variantClass, const char* variantTypeName,
                                     ConstView<USHORT> variantModels = {},
                                     ConstView<ProductTypeName> variantProductNames = {}) const {
    FamilyDescriptor variant = *this;
    variant.className = variantClass;
    variant.typeName = variantTypeName;
    variant.modelProducts = variantModels;
    variant.productTypeNames = variantProductNames;
    return variant;
  }

  // The type name of a product (its own one, else the family's).
  constexpr const char* TypeNameFor(USHORT product) const {
    for (const ProductTypeName& entry : productTypeNames) {
      if (entry.product == product) return entry.typeName;
    }
    return typeName;
  }
};

// SetGQTConfiguration's bit 0 chooses the button table of the families that have two: set the
// primary, clear the alternate one.
constexpr uint32_t kPrimaryTableFlag = 0x1;

template <class Table>
const Table& ChosenButtonTable(uint32_t gqtConfiguration, const Table& primary,
                               const Table& alternate) {
  return (gqtConfiguration & kPrimaryTableFlag) != 0 ? primary : alternate;
}

// A family without type names of single products (see WithProductTypeNames).
constexpr FamilyDescriptor DescribeFamily(const char* className, const char* typeName,
                                          uint32_t deviceType, uint32_t firstButton,
                                          uint32_t lastButton, ConstView<ButtonDefault> buttons,
                                          ConstView<USHORT> modelProducts = {}) {
  return FamilyDescriptor{className,  typeName, deviceType,    firstButton,
                          lastButton, buttons,  modelProducts, {}};
}
