#include "profile_text.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

enum encoding { ENC_ANSI, ENC_UTF8, ENC_UTF16 };

struct text {
    const unsigned char *bytes;
    size_t size;
    encoding enc;
    size_t unit;   /* bytes per code unit */
    size_t start;  /* after the byte-order mark */
};

BOOL open_text(const char *bytes, size_t size, text *t) {
    t->bytes = (const unsigned char *)bytes;
    t->size = size;
    t->enc = ENC_ANSI;
    t->unit = 1;
    t->start = 0;
    if (size >= 2 && t->bytes[0] == 0xFE && t->bytes[1] == 0xFF) return FALSE; /* UTF-16 BE: not ours */
    if (size >= 2 && t->bytes[0] == 0xFF && t->bytes[1] == 0xFE) {
        if (size % 2) return FALSE; /* cut short: what we add would not line up */
        t->enc = ENC_UTF16;
        t->unit = 2;
        t->start = 2;
    } else if (size >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        t->enc = ENC_UTF8;
        t->start = 3;
    }
    return TRUE;
}

unsigned unit_at(const text *t, size_t i) {
    return t->unit == 1 ? t->bytes[i] : (unsigned)(t->bytes[i] | (t->bytes[i + 1] << 8));
}

/* One line: content [begin, end), its line end up to next. */
struct line {
    size_t begin, end, next;
};

/* A line ends at CR LF, LF or a lone CR, as the profile reader ends it. */
line line_at(const text *t, size_t pos) {
    line l = {pos, pos, pos};
    size_t i = pos;
    while (i + t->unit <= t->size && unit_at(t, i) != L'\n' && unit_at(t, i) != L'\r') i += t->unit;
    if (i + t->unit <= t->size) {
        l.end = i;
        l.next = i + t->unit;
        if (unit_at(t, i) == L'\r' && l.next + t->unit <= t->size && unit_at(t, l.next) == L'\n') l.next += t->unit;
    } else {
        l.end = l.next = t->size; /* the last line, without a line end (an odd byte of UTF-16 included) */
    }
    return l;
}

/* [from, to) of the text as UTF-16; an empty text for what does not convert. */
wchar_t *decode(const text *t, size_t from, size_t to) {
    size_t units = (to - from) / t->unit;
    wchar_t *out = (wchar_t *)malloc((units + 1) * sizeof(wchar_t));
    if (!out) return NULL;
    int n = 0;
    if (t->enc == ENC_UTF16) {
        for (size_t i = 0; i < units; ++i) out[i] = (wchar_t)unit_at(t, from + i * 2);
        n = (int)units;
    } else if (units && units < 0x7FFFFFFF) {
        n = MultiByteToWideChar(t->enc == ENC_UTF8 ? CP_UTF8 : CP_ACP, 0, (const char *)t->bytes + from, (int)units,
                                out, (int)units);
        if (n < 0) n = 0;
    }
    out[n] = L'\0';
    return out;
}

/* value in the text's encoding, without a terminator. */
char *encode(const text *t, const wchar_t *value, size_t *len) {
    size_t chars = wcslen(value);
    if (t->enc == ENC_UTF16) {
        char *out = (char *)malloc(chars * 2 + 1);
        if (!out) return NULL;
        for (size_t i = 0; i < chars; ++i) {
            out[i * 2] = (char)(value[i] & 0xFF);
            out[i * 2 + 1] = (char)((value[i] >> 8) & 0xFF);
        }
        *len = chars * 2;
        return out;
    }
    if (chars == 0) {
        *len = 0;
        return (char *)malloc(1);
    }
    if (chars > 0x1FFFFFFF) return NULL;
    BOOL lost = FALSE;
    UINT cp = t->enc == ENC_UTF8 ? CP_UTF8 : CP_ACP;
    DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(cp, flags, value, (int)chars, NULL, 0, NULL, cp == CP_UTF8 ? NULL : &lost);
    if (n <= 0 || lost) return NULL; /* a character the file cannot hold */
    char *out = (char *)malloc((size_t)n);
    if (!out) return NULL;
    WideCharToMultiByte(cp, flags, value, (int)chars, out, n, NULL, NULL);
    *len = (size_t)n;
    return out;
}

BOOL is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

/* s without its blanks at both ends, in place. */
wchar_t *trim(wchar_t *s) {
    while (is_blank(*s)) ++s;
    size_t n = wcslen(s);
    while (n && is_blank(s[n - 1])) s[--n] = L'\0';
    return s;
}

enum line_kind { LINE_BLANK, LINE_SECTION, LINE_KEY, LINE_OTHER };

/* What a line is; for a section header, whether it names section; for a key
   line, whether it is key and where its "=" is. */
struct reading {
    line_kind kind;
    BOOL match;
    size_t equals;
};

BOOL read_line(const text *t, const line &l, const wchar_t *section, const wchar_t *key, reading *r) {
    r->kind = LINE_OTHER;
    r->match = FALSE;
    r->equals = l.end;
    wchar_t *whole = decode(t, l.begin, l.end);
    if (!whole) return FALSE;
    wchar_t *s = trim(whole);
    if (!*s) {
        r->kind = LINE_BLANK;
    } else if (*s == L'[' && wcsrchr(s + 1, L']')) {
        /* The name runs to the last "]"; a line without one is no header. */
        r->kind = LINE_SECTION;
        *wcsrchr(s + 1, L']') = L'\0';
        r->match = _wcsicmp(trim(s + 1), section) == 0;
    } else if (*s != L';') {
        /* The first "=" of the bytes themselves: no trail byte of the code
           page and no UTF-8 continuation is an "=". */
        size_t i = l.begin;
        while (i < l.end && unit_at(t, i) != L'=') i += t->unit;
        if (i < l.end) {
            r->kind = LINE_KEY;
            r->equals = i;
            wchar_t *name = decode(t, l.begin, i);
            if (!name) {
                free(whole);
                return FALSE;
            }
            r->match = _wcsicmp(trim(name), key) == 0;
            free(name);
        }
    }
    free(whole);
    return TRUE;
}

/* Where key is, or where it would go. */
struct place {
    BOOL section_found, key_found;
    line key_line;
    size_t key_equals;
    size_t insert_at;   /* after the section's last non-blank line */
    BOOL insert_needs_eol;
};

/* Only the first section of the name counts: the profile reader looks no
   further, so a key of a later one is never read. */
BOOL find(const text *t, const wchar_t *section, const wchar_t *key, place *p) {
    memset(p, 0, sizeof *p);
    BOOL in_first = FALSE;
    for (size_t pos = t->start; pos < t->size;) {
        line l = line_at(t, pos);
        pos = l.next;
        reading r;
        if (!read_line(t, l, section, key, &r)) return FALSE;
        if (r.kind == LINE_SECTION) {
            in_first = r.match && !p->section_found;
            if (in_first) {
                p->section_found = TRUE;
                p->insert_at = l.next;
                p->insert_needs_eol = l.next == l.end;
            }
        } else if (in_first && r.kind == LINE_KEY && r.match) {
            p->key_found = TRUE;
            p->key_line = l;
            p->key_equals = r.equals;
            return TRUE;
        }
        if (in_first && r.kind != LINE_BLANK) {
            p->insert_at = l.next;
            p->insert_needs_eol = l.next == l.end;
        }
    }
    return TRUE;
}

/* The file's own line end: that of its first line, else CR LF. */
void line_end(const text *t, char (&eol)[4], size_t *len) {
    BOOL crlf = TRUE;
    line l = line_at(t, t->start);
    if (l.next != l.end) crlf = l.next - l.end == 2 * t->unit;
    const wchar_t *s = crlf ? L"\r\n" : L"\n";
    *len = 0;
    for (; *s; ++s) {
        eol[(*len)++] = (char)*s;
        if (t->unit == 2) eol[(*len)++] = 0;
    }
}

struct builder {
    char *data;
    size_t used, capacity;
    BOOL failed;
};

void put(builder *b, const void *bytes, size_t n) {
    if (b->failed || !n) return;
    if (b->used + n > b->capacity) {
        size_t grown = (b->used + n) * 2 + 64;
        char *p = (char *)realloc(b->data, grown);
        if (!p) {
            b->failed = TRUE;
            return;
        }
        b->data = p;
        b->capacity = grown;
    }
    memcpy(b->data + b->used, bytes, n);
    b->used += n;
}

void put_text(builder *b, const text *t, const wchar_t *s) {
    size_t n;
    char *bytes = encode(t, s, &n);
    if (!bytes) {
        b->failed = TRUE;
        return;
    }
    put(b, bytes, n);
    free(bytes);
}

}  // namespace

wchar_t *ProfileGetValue(const char *bytes, size_t size, const wchar_t *section, const wchar_t *key) {
    text t;
    place p;
    if (!open_text(bytes, size, &t) || !find(&t, section, key, &p) || !p.key_found) return NULL;
    wchar_t *raw = decode(&t, p.key_equals + t.unit, p.key_line.end);
    if (!raw) return NULL;
    wchar_t *v = trim(raw);
    size_t n = wcslen(v);
    if (n >= 2 && v[0] == L'"' && v[n - 1] == L'"') {
        v[n - 1] = L'\0';
        ++v;
    }
    wchar_t *out = _wcsdup(v);
    free(raw);
    return out;
}

char *ProfileSetValue(const char *bytes, size_t size, const wchar_t *section, const wchar_t *key, const wchar_t *value,
                      size_t *out_size) {
    text t;
    place p;
    if (!open_text(bytes, size, &t) || !find(&t, section, key, &p)) return NULL;
    char eol[4];
    size_t eol_len;
    line_end(&t, eol, &eol_len);
    builder b = {NULL, 0, 0, FALSE};
    if (p.key_found) {
        put(&b, bytes, p.key_equals + t.unit);
        put_text(&b, &t, value);
        put(&b, bytes + p.key_line.end, size - p.key_line.end);
    } else if (p.section_found) {
        put(&b, bytes, p.insert_at);
        if (p.insert_needs_eol) put(&b, eol, eol_len);
        put_text(&b, &t, key);
        put_text(&b, &t, L"=");
        put_text(&b, &t, value);
        put(&b, eol, eol_len);
        put(&b, bytes + p.insert_at, size - p.insert_at);
    } else {
        put(&b, bytes, size);
        size_t pos = t.start;
        line last = {pos, pos, pos};
        while (pos < t.size) pos = (last = line_at(&t, pos)).next;
        if (last.next == last.end && last.end > last.begin) put(&b, eol, eol_len); /* ends without a line end */
        put_text(&b, &t, L"[");
        put_text(&b, &t, section);
        put_text(&b, &t, L"]");
        put(&b, eol, eol_len);
        put_text(&b, &t, key);
        put_text(&b, &t, L"=");
        put_text(&b, &t, value);
        put(&b, eol, eol_len);
    }
    if (b.failed || !b.data) {
        free(b.data);
        return NULL;
    }
    *out_size = b.used;
    return b.data;
}
