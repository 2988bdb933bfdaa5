// Argument conversion for the multivector bound as DynMV.
//
// pybind11 allocates raw storage for an instance whose __init__ never ran
// (one made by DynMV.__new__, or by copy.copy) the first time it is converted.
// This caster refuses such an instance instead, so every method and function
// fails with TypeError, exactly as for None.
#pragma once

#include <pybind11/pybind11.h>

#include "../ga/multivector.hpp"

namespace pybind11::detail {

template <class T, class Blade>
class type_caster<Zeth::GA::CDynamicMultivector<T, Blade>>
    : public type_caster_base<Zeth::GA::CDynamicMultivector<T, Blade>> {
    using Multivector = Zeth::GA::CDynamicMultivector<T, Blade>;
    using Base = type_caster_base<Multivector>;

public:
    bool load(handle src, bool convert) {
        if (src && !src.is_none() && !IsInitialised(src)) return false;
        return Base::load(src, convert);
    }

private:
    // False for an instance of the bound type (or a subclass) without a holder.
    bool IsInitialised(handle src) const {
        const type_info* info = this->typeinfo;
        if (info == nullptr || !PyObject_TypeCheck(src.ptr(), info->type)) return true;
        auto* inst = reinterpret_cast<instance*>(src.ptr());
        const value_and_holder vh = inst->get_value_and_holder(info, false);
        return vh.inst != nullptr && vh.holder_constructed();
    }
};

}  // namespace pybind11::detail
