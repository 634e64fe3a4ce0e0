#pragma once

namespace tessaly {

// Whether this build runs under a sanitizer that maps terabytes of shadow memory as the program
// starts (address or thread): no limit on the address space can hold in such a build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSALY_SHADOW_MEMORY 1
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSALY_SHADOW_MEMORY 1
#endif

#ifdef TESSALY_SHADOW_MEMORY
inline constexpr bool kShadowMemoryBuild = true;
#else
inline constexpr bool kShadowMemoryBuild = false;
#endif

} // namespace tessaly
