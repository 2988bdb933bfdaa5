// Argument and result conversion for the multivector bound as DynMV.
//
// pybind11 allocates raw storage for an instance whose __init__ never ran
// (one made by DynMV.__new__, or by copy.copy) the first time it is converted.
// This caster refuses such an instance instead, so every method and function
// fails with TypeError, exactly as for None.
//
// The generic caster looks the bound type up in the binding library's tables
// for every argument and every result (two hash lookups, a thread-local
// access and locking each). The type is registered once, when the module is
// imported, so this caster keeps its record after the first successful
// lookup; an exact DynMV argument is then read straight from its instance.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

#include "../ga/multivector.hpp"

namespace pybind11::detail {

template <class T, class Blade>
class type_caster<Zeth::GA::CDynamicMultivector<T, Blade>> : public type_caster_generic {
    using Multivector = Zeth::GA::CDynamicMultivector<T, Blade>;

public:
    static constexpr auto name = const_name<Multivector>();

    type_caster() : type_caster_generic(RegisteredType()) {
        cpptype = &typeid(Multivector);
    }

    bool load(handle src, bool convert) {
        if (!src || typeinfo == nullptr) return false;
        auto* inst = reinterpret_cast<instance*>(src.ptr());
        if (Py_TYPE(src.ptr()) == typeinfo->type && inst->simple_layout) {
            if (!inst->simple_holder_constructed) return false;
            value = inst->simple_value_holder[0];
            return true;
        }
        if (!src.is_none() && !IsInitialised(src)) return false;
        return type_caster_generic::load(src, convert);
    }

    // As the generic caster: a reference copies unless told otherwise; a
    // result handed over by value is moved into the new instance.
    static handle cast(const Multivector& src, return_value_policy policy, handle parent) {
        if (policy == return_value_policy::automatic || policy == return_value_policy::automatic_reference) {
            policy = return_value_policy::copy;
        }
        return cast(std::addressof(src), policy, parent);
    }

    static handle cast(Multivector&& src, return_value_policy, handle parent) {
        return cast(std::addressof(src), return_value_policy::move, parent);
    }

    static handle cast(const Multivector* src, return_value_policy policy, handle parent) {
        const type_info* info = RegisteredType();
        if (info == nullptr) return type_caster_base<Multivector>::cast(src, policy, parent);
        return type_caster_generic::cast(cast_sources(src, info), policy, parent, &CopyConstruct,
                                         &MoveConstruct);
    }

    template <typename U>
    using cast_op_type = detail::cast_op_type<U>;

    operator Multivector*() { return static_cast<Multivector*>(value); }
    operator Multivector&() {
        if (value == nullptr) throw reference_cast_error();
        return *static_cast<Multivector*>(value);
    }

private:
    // The bound type's record, looked up until it is found, then kept.
    static const type_info* RegisteredType() {
        static const type_info* registered = nullptr;
        if (registered == nullptr) registered = get_type_info(typeid(Multivector));
        return registered;
    }

    static void* CopyConstruct(const void* src) { return new Multivector(*static_cast<const Multivector*>(src)); }
    static void* MoveConstruct(const void* src) {
        return new Multivector(std::move(*const_cast<Multivector*>(static_cast<const Multivector*>(src))));
    }

    // False for an instance of the bound type (or a subclass) without a holder.
    bool IsInitialised(handle src) const {
        if (!PyObject_TypeCheck(src.ptr(), typeinfo->type)) return true;
        auto* inst = reinterpret_cast<instance*>(src.ptr());
        const value_and_holder vh = inst->get_value_and_holder(typeinfo, false);
        return vh.inst != nullptr && vh.holder_constructed();
    }
};

}  // namespace pybind11::detail
