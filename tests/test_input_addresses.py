"""The native email, URL, slug and IP address checks against Django's own validators, on a
generated corpus of near-miss texts: the plan must accept exactly what Django accepts."""

import random

import pytest

from django_app.environment import start_django

start_django()

from django.core import validators  # noqa: E402
from django.core.exceptions import ValidationError  # noqa: E402
from django.db import models  # noqa: E402

from sorvel.django import compile_input_plan  # noqa: E402


class Address(models.Model):
    email = models.EmailField(max_length=2000, blank=True)
    site = models.URLField(max_length=5000, blank=True)
    ftp_site = models.CharField(
        max_length=5000, blank=True, validators=[validators.URLValidator(schemes=["ftp", "git+ssh"])]
    )
    slug = models.SlugField(max_length=2000, blank=True)
    ip = models.CharField(max_length=2000, blank=True, validators=[validators.validate_ipv46_address])

    class Meta:
        app_label = "django_app"


PLAN = compile_input_plan(Address)
FIELDS = {field.name: field for field in Address._meta.fields}

SPECIALS = list(" \t\n\x1c\x00.-_@:/?#[]%\"\\+!~'é") + ["xn--", "::", "ü"]


def mutate(rng, text):
    """Inserts, deletes or replaces a character or two: near misses of the valid forms."""
    for _ in range(rng.randrange(3)):
        position = rng.randrange(len(text) + 1)
        action = rng.randrange(3)
        if action == 0:
            text = text[:position] + rng.choice(SPECIALS) + text[position:]
        elif action == 1 and text:
            text = text[:position] + text[position + 1:]
        elif text:
            text = text[:position] + rng.choice("aZ09-.") + text[position + 1:]
    return text


def emails(rng, count):
    locals_ = ["a", "a.b", ".a", "a.", "a..b", '"a b"', '"a\\"b"', '"a', "a+b", "!#$%&'*+/=?^_`{|}~",
               "a b", "ü", "", '"\\\x01"', '"\x7f"', "A" * 64, "x" * 300]
    domains = ["b.com", "localhost", "b", "b.c", "b.co", "-b.com", "b-.com", "b.-com", "xn--p1ai",
               "b.xn--p1ai", "b.xn--", "b.c0m", "[1.2.3.4]", "[::1]", "[1.2.3]", "[IPv6:::1]",
               "B.COM", "b.com.", "a" * 63 + ".com", "a" * 64 + ".com", "b_c.com", "ü.com",
               "b.c-m", "b.-cm", "1.2.3.4", "[::ffff:1.2.3.4]", "[1::2::3]", "b.comx" * 10,
               "b." + "c" * 63, "b." + "c" * 64, "b.xn--" + "a" * 59, "b.xn--" + "a" * 60]
    separators = ["@", "@@", "", "@a@"]
    for _ in range(count):
        text = rng.choice(locals_) + rng.choice(separators) + rng.choice(domains)
        yield mutate(rng, text) if rng.random() < 0.5 else text


def urls(rng, count):
    # (mostly good, near misses) per part; a good part is drawn three times out of four.
    parts = [
        (["http", "https", "ftp", "HTTP"], ["mailto", "", "h ttp", "git+ssh", "Ftp", "ftps"]),
        (["://"], [":/", ":", "//", ":///"]),
        (["", "u@", "u:p@"], ["u:@", ":p@", "u p@", "@", "u:p:q@", "ü@"]),
        (["example.com", "localhost", "1.2.3.4", "[::1]", "a.com.", "a.xn--p1ai", "a.b.c.d.e.f",
          "[fe80::1%25eth0]", "[::ffff:1.2.3.4]", "0.0.0.0", "a" * 63 + ".com", "[v1.x]"],
         ["LocalHost", "256.0.0.1", "01.2.3.4", "[::1", "::1]", "[1.2.3.4]", "[v1.]", "ex_ample.com",
          "a.b-.com", "-a.com", "a..com", "com", "a" * 64 + ".com", ("a" * 60 + ".") * 5 + "com",
          "[::g]", "[1:2:3:4:5:6:7:8]", "1.2.3", "example.c0m", "ex%20ample.com", "exämple.com",
          "[]", "a.-b.com"]),
        (["", ":80", ":65535", ":0"], [":", ":123456", ":abc", "::80"]),
        (["", "/", "/x?y#z", "?q", "#f", "/%20", "/[x]", "/@"], ["/a b", "/\x1c", "\n", "/ü", "/\t"]),
    ]
    for _ in range(count):
        text = "".join(rng.choice(good if rng.random() < 0.75 else bad) for good, bad in parts)
        yield mutate(rng, text) if rng.random() < 0.3 else text


def addresses(rng, count):
    pieces = ["1", "0", "255", "256", "01", "a", "ffff", "FFFF", "12345", "g", "", "1.2.3.4",
              "0.0.0.0", "%eth0", "%", "::", ":", "fe80", "1.2.3", "ü", " "]
    hextets = ["0", "1", "ab", "FFFF", "0db8", "fffff", ""]
    for _ in range(count):
        shape = rng.randrange(3)
        if shape == 0:
            parts = [rng.choice(pieces) for _ in range(rng.randrange(1, 10))]
            text = rng.choice([".", ":", ":", "::"]).join(parts)
        elif shape == 1:
            text = ".".join(str(rng.choice([0, 1, 9, 10, 99, 100, 199, 255, 256])) for _ in range(4))
        else:
            parts = [rng.choice(hextets) for _ in range(rng.randrange(2, 9))]
            if rng.random() < 0.3:
                parts[-1] = "1.2.3.4"
            text = ":".join(parts)
            if rng.random() < 0.5:
                cut = rng.randrange(len(text) + 1)
                text = text[:cut] + "::" + text[cut:]
            if rng.random() < 0.2:
                text += rng.choice(["%eth0", "%", "%1%2", "%é"])
        yield mutate(rng, text) if rng.random() < 0.3 else text


def slugs(rng, count):
    alphabet = "aZ09-_ .é@"
    for _ in range(count):
        yield "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 6)))


def other_scheme_urls(rng, count):
    for text in urls(rng, count):
        if "://" in text and rng.random() < 0.7:
            text = rng.choice(["ftp", "git+ssh", "GIT+SSH"]) + text[text.index("://"):]
        yield text


CORPORA = {
    "email": emails,
    "site": urls,
    "ftp_site": other_scheme_urls,
    "slug": slugs,
    "ip": addresses,
}


def django_accepts(field, text):
    try:
        field.clean(text, None)
    except ValidationError:
        return False
    return True


@pytest.mark.parametrize("name", list(CORPORA))
def test_the_plan_accepts_exactly_what_django_accepts(name):
    rng = random.Random(name)
    texts = list(dict.fromkeys(CORPORA[name](rng, 6000)))
    texts = [text for text in texts if text]  # blank fields skip empty texts
    result = PLAN.validate_many([{name: text} for text in texts])
    rejected = set(result.errors)
    field = FIELDS[name]
    mismatches = [
        (text, django_accepts(field, text))
        for index, text in enumerate(texts)
        if (index not in rejected) != django_accepts(field, text)
    ]
    assert mismatches == []
    accepted = len(texts) - len(rejected)
    # The corpus must hold both kinds, or it tests nothing.
    assert accepted > 50 and len(rejected) > 50


@pytest.mark.parametrize(
    ("name", "text", "valid"),
    [
        ("email", "user@example.com", True),
        ("email", "user@[::1]", True),
        ("email", '"quoted\\"name"@example.com', True),
        ("email", "user@localhost", True),
        ("email", "user@example", False),
        ("email", "üser@example.com", False),  # Django's own regex, through the fallback
        ("site", "http://[::1]:8000/path?q#f", True),
        ("site", "https://user:pass@example.com.", True),
        ("site", "http://[1.2.3.4]/", False),
        ("site", "http://exämple.com/", True),
        ("site", "http://" + "a" * 63 + "." + "b" * 63 + "." + "c" * 63 + "." + "d" * 63 + ".com", False),
        ("ftp_site", "git+ssh://example.com/repo", True),
        ("ftp_site", "http://example.com", False),
        ("slug", "ünïcode", False),
        ("ip", "fe80::1%eth0", True),
        ("ip", "1:2:3:4:5:6:1.2.3.4", True),
        ("ip", "1:2:3:4:5:6:7:1.2.3.4", False),
        ("ip", "0000:0000:0000:0000:0000:0000:0000:00001", False),
    ],
)
def test_known_addresses(name, text, valid):
    assert django_accepts(FIELDS[name], text) == valid
    assert PLAN.validate({name: text}).is_valid == valid
