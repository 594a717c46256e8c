/* The layout of the engine images: ld's default for PE executables with fewer sections. Every
   section costs a header and, on average, half a file alignment (256 bytes) of padding, so the
   read-only data goes with the code, the imports with the data. The unwind tables of the few
   runtime pieces linked in are dropped: nothing unwinds through the engine. The builder adds the
   resource section after these. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    /* The constructors of globals, which the entry point runs (start/entry.cpp). */
    ___CTOR_LIST__ = .;
    __CTOR_LIST__ = .;
    LONG (-1);
    KEEP (*(.ctors));
    KEEP (*(.ctor));
    KEEP (*(SORT_BY_NAME(.ctors.*)));
    LONG (0);
    *(.rdata)
    *(SORT(.rdata$*))
  }
  /* One section for everything writable, named .idata because ld fills the header's import
     directory from a section of that name: the imports (directory, address table, names, as in
     ld's own script), then the data, then the zero-filled data, then import data that the loader
     does without. Two sections of our own and the builder's resource section keep the headers
     within 512 bytes. ld gives the
     zero-filled tail file space; cmake/trim-image.sh cuts it off after the link, and the loader
     zero-fills the section beyond its raw data. */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    /* The DLL names; not the word that each function's member of an import library (named
       lib<dll>s<number>.o) adds only to take in its DLL's directory entry. */
    KEEP (SORT(*)(EXCLUDE_FILE(*s[0-9]*.o) .idata$7))
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.bss)
    *(COMMON)
    /* The import lookup tables and those words last: cmake/trim-image.sh cuts them off. */
    KEEP (SORT(*)(.idata$4))
    KEEP (*(.idata$7))
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
