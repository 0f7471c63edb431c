#if VARIANT == 1
    c.rgb = mix(vec3(1.0), c.rgb, c.a);
#elif VARIANT == 2
    c.rgb = vec3(1.0) - c.rgb;
#elif VARIANT == 3
    c.rgb = min(c.rgb * 4.0, vec3(1.0));
#elif VARIANT == 4
    c.rgb *= c.a;
#elif VARIANT == 5
    c.rgb = (vec3(1.0) - c.rgb) * c.a;
#elif VARIANT == 6
    c.rgb = min(c.rgb * 4.0, vec3(1.0)) * c.a;
#endif
