// Path values in canonical form, and the file and directory objects built on them.
//
// A path is made absolute and resolved when it is built: through the platform where it
// exists, else component by component (so a path that does not exist yet still loses its
// ".", ".." and empty components, and an existing prefix is resolved through its links).
// A path beginning with '~' is left relative and the tilde is not expanded.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "confchecker/exceptions/SysError.h"
#include "confchecker/utils/strlib.h"
#include "confchecker/utils/sys.h"

namespace utils::filelib {

template <class S, class Impl>
class BasicPath {
  public:
    using const_iterator = typename std::list<S>::const_iterator;
    using const_reverse_iterator = typename std::list<S>::const_reverse_iterator;

    // Passes on the SysError of the file system when the working directory cannot be found or
    // resolving fails for lack of permission, I/O, a too long name or a link loop.
    template <class V>
    requires(std::is_constructible_v<S, V> && !std::is_base_of_v<BasicPath, std::remove_cvref_t<V>>)
        BasicPath(V value)
        : m_value(std::move(value)) {
        canonicalize();
    }

    const S& value() const { return m_value; }

    S basename() const {
        const auto slash = m_value.rfind(Impl::dirSeparator);
        return slash == S::npos ? S() : m_value.substr(slash + 1);
    }

    // Up to and including the last '/': the directory part of /a/b is /a/.
    S dirname() const {
        const auto slash = m_value.rfind(Impl::dirSeparator);
        return slash == S::npos ? S() : m_value.substr(0, slash + 1);
    }

    // The path's prefixes, shortest first: /a, /a/b, /a/b/c for /a/b/c; none for /.
    const_iterator begin() const { return LoadIterators().cbegin(); }
    const_iterator end() const { return LoadIterators().cend(); }
    const_reverse_iterator rbegin() const { return LoadIterators().crbegin(); }
    const_reverse_iterator rend() const { return LoadIterators().crend(); }

  protected:
    S m_value;
    Impl m_impl;

  private:
    const S& canonicalize() {
        if (!strlib::begins_with(m_value, Impl::userPrefix) &&
            !strlib::begins_with(m_value, Impl::dirSeparator)) {
            S cwd;
            Impl::getCwd(cwd);
            m_value.insert(0, cwd);
        }
        if (Impl::resolvePath(m_value)) return m_value;
        m_temp.clear();
        strlib::split(m_value, Impl::dirSeparator, &BasicPath::PartialResolve, this);
        // split stops quietly at a callback's exception; a system failure must still reach
        // whoever built the path.
        if (m_resolveError) {
            exceptions::SysError error = *m_resolveError;
            m_resolveError.reset();
            throw error;
        }
        m_value = m_temp;
        return m_value;
    }

    void PartialResolve(const S& component) {
        if (component == Impl::prevDirSpecifier) {
            const auto slash = m_temp.rfind(Impl::dirSeparator);
            if (slash != S::npos) m_temp.erase(slash);
        } else if (component == Impl::curDirSpecifier) {
            return;
        } else {
            m_temp += Impl::dirSeparator;
            m_temp += component;
        }
        S resolved = m_temp;
        try {
            if (Impl::resolvePath(resolved)) m_temp = resolved;
        } catch (const exceptions::SysError& error) {
            m_resolveError = error;
            throw;
        }
    }

    void fillInternal(const S& component) {
        S prefix = m_internal.back();
        prefix += Impl::dirSeparator;
        prefix += component;
        m_internal.push_back(std::move(prefix));
    }

    const std::list<S>& LoadIterators() const {
        if (!m_iterator) {
            auto* self = const_cast<BasicPath*>(this);
            self->m_internal.push_back(S());
            strlib::split(m_value, Impl::dirSeparator, &BasicPath::fillInternal, self);
            self->m_internal.pop_front();
            self->m_iterator = true;
        }
        return m_internal;
    }

    S m_temp;
    bool m_iterator = false;
    std::list<S> m_internal;
    std::optional<exceptions::SysError> m_resolveError;
};

template <class S, class Impl>
class BasicFile : public BasicPath<S, Impl> {
  public:
    using BasicPath<S, Impl>::BasicPath;
    using Type = typename Impl::Type;
    using Permissions = typename Impl::Permissions;

    virtual ~BasicFile() = default;

    // Deletes the file when it exists; false, touching nothing, when it does not.
    virtual bool erase() {
        if (!Impl::fileExists(this->m_value)) return false;
        return Impl::deleteFile(this->m_value);
    }

    bool exists() const { return Impl::fileExists(this->m_value); }
    long getFileSize() const { return Impl::getFileSize(this->m_value); }
    bool isType(Type type) const { return Impl::isType(this->m_value, type); }
    bool hasPermission(Permissions bits) const { return Impl::hasPermission(this->m_value, bits); }
    bool setPermission(Permissions bits) { return Impl::setPermission(this->m_value, bits); }
    bool resetPermission(Permissions bits) { return Impl::resetPermission(this->m_value, bits); }

    bool processHasReadPermission() const { return Impl::processHasReadPermission(this->m_value); }
    bool processHasWritePermission() const {
        return Impl::processHasWritePermission(this->m_value);
    }
    bool processHasExecutePermission() const {
        return Impl::processHasExecutePermission(this->m_value);
    }
    bool processHasReadWritePermission() const {
        return Impl::processHasReadWritePermission(this->m_value);
    }
    bool processHasReadExecutePermission() const {
        return Impl::processHasReadExecutePermission(this->m_value);
    }
    bool processHasWriteExecutePermission() const {
        return Impl::processHasWriteExecutePermission(this->m_value);
    }
    bool processHasAllPermission() const { return Impl::processHasAllPermission(this->m_value); }

    // The descriptor comes back through `fd`; SysError when the open or the lock fails.
    bool openWithSharedLock(int flags, int& fd) const {
        fd = Impl::openWithSharedLock(this->m_value, flags);
        return true;
    }
    bool openWithExclusiveLock(int flags, int& fd) const {
        fd = Impl::openWithExclusiveLock(this->m_value, flags);
        return true;
    }
};

template <class S, class Impl>
class BasicDirectory : public BasicFile<S, Impl> {
  public:
    using BasicFile<S, Impl>::BasicFile;
    ~BasicDirectory() override = default;

    // Creates the directory and every missing directory above it; true when it exists at the
    // end. A prefix that exists but is no directory fails in the creation below it.
    bool mkdir_parent() {
        for (const S& prefix : *this)
            if (!Impl::fileExists(prefix)) Impl::createDirectory(prefix);
        return Impl::isType(this->m_value, Impl::DIRECTORY);
    }
};

using Path = BasicPath<std::string, sys::Sys>;
using File = BasicFile<std::string, sys::Sys>;
using Directory = BasicDirectory<std::string, sys::Sys>;

}  // namespace utils::filelib
